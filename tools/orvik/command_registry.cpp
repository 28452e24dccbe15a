/*
 * Keeps the commands in registration order, each paired with the help heading that was current
 * when its name was first added, and prints them grouped by heading for `help`. Both add and find
 * scan the list by name, so a repeated name overwrites the earlier entry in its slot. areas_ grows
 * only when a new name is appended, which keeps it one-for-one with commands_.
 */
#include "tools/orvik/command_registry.h"

#include <algorithm>

namespace orvik::cli {

// A replacement keeps the old command's heading, because areas_ is left untouched on this path.
void CommandRegistry::add(Command command) {
  for (auto& c : commands_) {
    if (c.name == command.name) {
      c = std::move(command);
      return;
    }
  }
  commands_.push_back(std::move(command));
  areas_.push_back(area_);
}

const Command* CommandRegistry::find(const std::string& name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

namespace {

// The widest usage that still shares its line with the help text.
constexpr size_t kUsageColumn = 40;

// Works in two passes. The first finds the widest usage of at most kUsageColumn characters and
// collects the headings in first-seen order; the second prints each heading's commands with the
// help texts aligned. E.g. usages of 8 and 50 characters give width 8: the short one's help starts
// after 2 spaces, and the long one's help goes on its own line after four spaces.
platform::Status Help(RunContext& ctx, const std::vector<std::string>&) {
  // Without a registry in the context there is nothing to list, and help still succeeds.
  if (!ctx.commands) return platform::Status::OK();
  const auto& registry = *ctx.commands;
  const auto& commands = registry.commands();
  size_t width = 0;
  std::vector<std::string> areas;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].usage.size() <= kUsageColumn) width = std::max(width, commands[i].usage.size());
    const auto& area = registry.areaOf(i);
    if (std::find(areas.begin(), areas.end(), area) == areas.end()) areas.push_back(area);
  }
  for (size_t a = 0; a < areas.size(); ++a) {
    // An empty heading prints no title line; from the second heading on, a blank line comes before
    // each title.
    if (!areas[a].empty()) ctx.out() << (a ? "\n" : "") << areas[a] << "\n";
    for (size_t i = 0; i < commands.size(); ++i) {
      if (registry.areaOf(i) != areas[a]) continue;
      const auto& c = commands[i];
      ctx.out() << "  " << c.usage;
      // A usage too long for the column gets a line of its own.
      if (c.usage.size() > width) ctx.out() << "\n  ";
      ctx.out() << std::string(width - std::min(width, c.usage.size()) + 2, ' ') << c.help
                << "\n";
    }
  }
  return platform::Status::OK();
}

}  // namespace

void AddGeneralCommands(CommandRegistry& registry) {
  registry.add({"help", "help", "list the commands", 0, 0, Help});
  registry.add({"quit", "quit", "end the run", 0, 0,
                [](RunContext& ctx, const std::vector<std::string>&) {
                  ctx.quitRequested = true;
                  return platform::Status::OK();
                }});
}

}  // namespace orvik::cli
