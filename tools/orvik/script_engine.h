// Runs commands one line at a time from a script, standard input or a person
// at a prompt. A line is words separated by blanks; "double quotes" keep
// blanks in a word (with \" and \\ inside), 'single quotes' keep everything
// as it stands, as a shell's do; a word that starts with { or [ is one JSON
// value up to its balanced end, blanks and quotes included, so JSON is
// pasted as it is; a word starting with # begins a comment. After each
// command the main run loop runs whatever became due, without moving device
// time, so that what a command set off (a URL handed to another app) has
// happened before the next line.
#ifndef ORVIK_TOOLS_ORVIK_SCRIPT_ENGINE_H_
#define ORVIK_TOOLS_ORVIK_SCRIPT_ENGINE_H_

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/error.h"
#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

class ScriptEngine {
 public:
  // Both must outlive the engine.
  ScriptEngine(const CommandRegistry& registry, RunContext& context);

  // The words of a line; empty for blank and comment lines.
  static platform::Result<std::vector<std::string>> Tokenize(std::string_view line);

  // Runs one line. Errors carry the reason only (no line number).
  platform::Status runLine(std::string_view line);
  // Runs lines until the end, `quit` or the first failing line, which is
  // reported on the context's error stream as "line N: reason". Returns the
  // process exit status: 0, or 1 after a failing line.
  int runScript(std::istream& in);
  // The prompt: a failing line is reported and the next one read. Ends at
  // `quit` or end of input. Returns 0.
  int runInteractive(std::istream& in, std::ostream& prompt);

 private:
  const CommandRegistry& registry_;
  RunContext& context_;
};

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_SCRIPT_ENGINE_H_
