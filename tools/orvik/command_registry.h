// The commands a script or the prompt can give. Each part of the command line
// adds its own, so the script engine never changes when commands are added.
#ifndef ORVIK_TOOLS_ORVIK_COMMAND_REGISTRY_H_
#define ORVIK_TOOLS_ORVIK_COMMAND_REGISTRY_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "tools/orvik/cli_types.h"

namespace orvik::cli {

struct Command {
  using Handler =
      std::function<platform::Status(RunContext& context, const std::vector<std::string>& args)>;
  std::string name;   // the first word of the line
  std::string usage;  // e.g. "advance SECONDS"
  std::string help;   // one line
  // Arguments after the name; the engine answers "usage: ..." outside them.
  size_t minArgs = 0;
  size_t maxArgs = 0;
  Handler handler;
};

class CommandRegistry {
 public:
  // Commands added from now on are listed by `help` under this heading.
  void beginArea(std::string title) { area_ = std::move(title); }
  // A second command of the same name replaces the first in its place and
  // area, so a later part can refine a command (e.g. `show` once there are
  // screens).
  void add(Command command);
  const Command* find(const std::string& name) const;
  // In order of registration.
  const std::vector<Command>& commands() const { return commands_; }
  // The heading of commands()[i].
  const std::string& areaOf(size_t i) const { return areas_[i]; }

 private:
  std::vector<Command> commands_;
  std::vector<std::string> areas_;  // one for each command
  std::string area_;
};

// `help` (the registered commands, by area) and `quit`.
void AddGeneralCommands(CommandRegistry& registry);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_COMMAND_REGISTRY_H_
