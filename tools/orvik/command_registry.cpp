#include "tools/orvik/command_registry.h"

#include <algorithm>

#include "tools/orvik/app_commands.h"
#include "tools/orvik/cloud_commands.h"
#include "tools/orvik/device_commands.h"
#include "tools/orvik/peer_commands.h"
#include "tools/orvik/push_commands.h"

namespace orvik::cli {

void CommandRegistry::add(Command command) {
  for (auto& c : commands_) {
    if (c.name == command.name) {
      c = std::move(command);
      return;
    }
  }
  commands_.push_back(std::move(command));
}

const Command* CommandRegistry::find(const std::string& name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

namespace {

void AddGeneralCommands(CommandRegistry& registry) {
  registry.add({"help", "help", "list the commands", 0, 0,
                [](RunContext& ctx, const std::vector<std::string>&) {
                  if (!ctx.commands) return platform::Status::OK();
                  size_t width = 0;
                  for (const auto& c : ctx.commands->commands())
                    width = std::max(width, c.usage.size());
                  for (const auto& c : ctx.commands->commands())
                    ctx.out() << "  " << c.usage << std::string(width - c.usage.size() + 2, ' ')
                              << c.help << "\n";
                  return platform::Status::OK();
                }});
  registry.add({"quit", "quit", "end the run", 0, 0,
                [](RunContext& ctx, const std::vector<std::string>&) {
                  ctx.quitRequested = true;
                  return platform::Status::OK();
                }});
}

}  // namespace

CommandRegistry DefaultCommands() {
  CommandRegistry registry;
  AddGeneralCommands(registry);
  AddDeviceCommands(registry);
  AddPeerCommands(registry);
  AddCloudCommands(registry);
  AddAppCommands(registry);
  AddPushCommands(registry);
  return registry;
}

}  // namespace orvik::cli
