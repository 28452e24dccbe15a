// The commands a script or the prompt can give. Each part of the command line
// registers its own (the device's, later the app's, the peers'...), so the
// script engine never changes when commands are added.
#ifndef ORVIK_TOOLS_ORVIK_COMMAND_REGISTRY_H_
#define ORVIK_TOOLS_ORVIK_COMMAND_REGISTRY_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "tools/orvik/run_context.h"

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
  // A second command of the same name replaces the first, so a later part
  // can refine a command (e.g. `show` once there are screens).
  void add(Command command);
  const Command* find(const std::string& name) const;
  // In order of registration.
  const std::vector<Command>& commands() const { return commands_; }

 private:
  std::vector<Command> commands_;
};

// Every command this build has: `help`, `quit` and the device's commands.
CommandRegistry DefaultCommands();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_COMMAND_REGISTRY_H_
