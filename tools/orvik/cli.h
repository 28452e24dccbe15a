// The `orvik` command line: run, pasteboard and demo (see ARCHITECTURE.md,
// "The command line"). Everything is reachable without a process of its own
// so that tests drive it with string streams.
#ifndef ORVIK_TOOLS_ORVIK_CLI_H_
#define ORVIK_TOOLS_ORVIK_CLI_H_

#include <filesystem>
#include <string>

#include "tools/orvik/cli_types.h"

namespace orvik::cli {

// Parses the arguments and runs the subcommand; returns the exit status
// (0 success, 1 a failure of the run, 2 bad arguments).
int Main(int argc, const char* const* argv, Streams streams);

// `orvik run` with options already checked.
int Run(const RunOptions& options, Streams streams);
// `orvik pasteboard list|show NAME --device DIR [--json]`.
int PasteboardList(const std::filesystem::path& device, bool json, Streams streams);
int PasteboardShow(const std::filesystem::path& device, const std::string& name, bool json,
                   Streams streams);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_CLI_H_
