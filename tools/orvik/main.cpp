/*
 * Runs the orvik command line on the standard streams, noting whether stdin is a terminal.
 */
#include <unistd.h>

#include <iostream>

#include "tools/orvik/cli.h"

int main(int argc, char** argv) {
  return orvik::cli::Main(argc, argv,
                          {std::cin, std::cout, std::cerr, static_cast<bool>(::isatty(0))});
}
