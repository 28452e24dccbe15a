#include "tools/orvik/script_engine.h"

#include <cctype>

#include "platform/runtime/run_loop.h"

namespace orvik::cli {

using platform::Result;
using platform::Status;

ScriptEngine::ScriptEngine(const CommandRegistry& registry, RunContext& context)
    : registry_(registry), context_(context) {
  context_.commands = &registry_;
}

Result<std::vector<std::string>> ScriptEngine::Tokenize(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    bool quotedWord = false;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
      if (line[i] != '"') {
        word += line[i++];
        continue;
      }
      quotedWord = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) c = line[i++];
        word += c;
      }
      if (!closed) return CliError("a quoted word is not closed");
    }
    if (!word.empty() || quotedWord) words.push_back(std::move(word));
  }
  return words;
}

Status ScriptEngine::runLine(std::string_view line) {
  auto words = Tokenize(line);
  if (!words) return words.error();
  if (words->empty()) return Status::OK();
  const Command* command = registry_.find(words->front());
  if (!command) return CliError("unknown command \"" + words->front() + "\" (try help)");
  std::vector<std::string> args(words->begin() + 1, words->end());
  if (args.size() < command->minArgs || args.size() > command->maxArgs)
    return CliError("usage: " + command->usage);
  Status status = command->handler(context_, args);
  platform::RunLoop::main().settle(0);
  return status;
}

int ScriptEngine::runScript(std::istream& in) {
  std::string line;
  for (size_t number = 1; !context_.quitRequested && std::getline(in, line); ++number) {
    if (auto status = runLine(line); !status.ok()) {
      context_.err() << "line " << number << ": " << status.error().localizedDescription()
                     << std::endl;
      return 1;
    }
  }
  return 0;
}

int ScriptEngine::runInteractive(std::istream& in, std::ostream& prompt) {
  std::string line;
  while (!context_.quitRequested) {
    prompt << "orvik> " << std::flush;
    if (!std::getline(in, line)) {
      prompt << "\n";
      break;
    }
    if (auto status = runLine(line); !status.ok())
      context_.err() << status.error().localizedDescription() << std::endl;
    context_.out().flush();
  }
  return 0;
}

}  // namespace orvik::cli
