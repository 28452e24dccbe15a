/*
 * Splits command lines into words and runs them against a registry, with every handler sharing one
 * RunContext. Tokenize walks blanks and quotes and hands bracketed words to ReadJSONWord, which
 * finds the balanced end and checks the text with the JSON parser. runLine looks up the first
 * word, checks the argument count, calls the handler and settles the main run loop. The two
 * runners feed lines to runLine until quitRequested is set or input ends; only runScript stops at
 * the first error.
 */
#include "tools/orvik/script_engine.h"

#include <cctype>

#include "platform/runtime/run_loop.h"
#include "tools/orvik/value_json.h"

namespace orvik::cli {

using platform::Result;
using platform::Status;

ScriptEngine::ScriptEngine(const CommandRegistry& registry, RunContext& context)
    : registry_(registry), context_(context) {
  // Handlers such as help find the registry through the context.
  context_.commands = &registry_;
}

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Columns as a person counts them in an editor: characters, not bytes, from 1.
size_t ColumnAt(std::string_view line, size_t byte) {
  size_t column = 1;
  // Counts the bytes that are not UTF-8 continuation bytes. For example, in "éx" byte 2 (the x) is
  // column 2, not 3.
  for (size_t i = 0; i < byte && i < line.size(); ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
  return column;
}

// The JSON value that starts at `start` ('{' or '['), up to its balanced
// end; blanks inside it are part of it, as pasted.
Result<std::string> ReadJSONWord(std::string_view line, size_t& i) {
  size_t start = i;
  // Holds the closers still expected, innermost last; the string state keeps brackets inside JSON
  // strings from counting.
  std::vector<char> open;
  bool inString = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      open.push_back(c == '{' ? '}' : ']');
    } else if (c == '}' || c == ']') {
      if (c != open.back())
        return CliError("column " + std::to_string(ColumnAt(line, i)) + ": '" + std::string(1, c) +
                        "' closes the JSON value opened at column " +
                        std::to_string(ColumnAt(line, start)) + " with the wrong bracket");
      open.pop_back();
      if (open.empty()) {
        // Steps past the last closer so that i ends just after the value.
        ++i;
        break;
      }
    }
  }
  if (!open.empty())
    return CliError("column " + std::to_string(ColumnAt(line, start)) +
                    ": the JSON value is not closed (missing '" + std::string(1, open.back()) + "')");
  // For example, {"a":1}x is refused, so a JSON word never runs into the next word.
  if (i < line.size() && !IsBlank(line[i]))
    return CliError("column " + std::to_string(ColumnAt(line, i)) +
                    ": a blank must follow the JSON value that starts at column " +
                    std::to_string(ColumnAt(line, start)));
  std::string word(line.substr(start, i - start));
  try {
    [[maybe_unused]] Json parsed = Json::parse(word);
  } catch (const Json::parse_error& e) {
    // The parser's byte counts from 1 within the value.
    size_t at = start + (e.byte > 0 ? e.byte - 1 : 0);
    // "[json.exception...] parse error at line 1, column 5: REASON": the
    // position is given as the script's instead.
    std::string what = e.what();
    if (size_t at = what.find("column "); at != std::string::npos)
      if (size_t cut = what.find(": ", at); cut != std::string::npos) what = what.substr(cut + 2);
    // The column comes from the outer at, which is the parser's 1-based byte within the word moved
    // into the line. For example, byte 5 of a word starting at byte 10 gives line byte 14.
    return CliError("column " + std::to_string(ColumnAt(line, at)) + ": not JSON: " + what);
  }
  return word;
}

}  // namespace

Result<std::vector<std::string>> ScriptEngine::Tokenize(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    // A # starts a comment only where a word would start; in a#b it stays part of the word.
    if (i >= line.size() || line[i] == '#') break;
    if (line[i] == '{' || line[i] == '[') {
      auto word = ReadJSONWord(line, i);
      if (!word) return word.error();
      words.push_back(std::move(*word));
      continue;
    }
    std::string word;
    bool quotedWord = false;
    // Plain and quoted runs join into one word, so a"b c"d gives "ab cd".
    while (i < line.size() && !IsBlank(line[i])) {
      char quote = line[i];
      if (quote != '"' && quote != '\'') {
        word += line[i++];
        continue;
      }
      quotedWord = true;
      size_t opened = i++;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == quote) {
          closed = true;
          break;
        }
        // Single quotes keep everything as it stands, as a shell's do.
        if (quote == '"' && c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
          c = line[i++];
        word += c;
      }
      if (!closed)
        return CliError("column " + std::to_string(ColumnAt(line, opened)) +
                        ": a quoted word is not closed");
    }
    // quotedWord keeps "" as an empty argument, while blanks alone give no word.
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
  // Runs only work that is already due, without moving device time, and does so even after a
  // failed handler.
  platform::RunLoop::main().settle(0);
  return status;
}

int ScriptEngine::runScript(std::istream& in) {
  std::string line;
  // quitRequested is checked before each read, so quit ends the script with status 0 and the later
  // lines go unread.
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
