#include "tools/orvik/peer_commands.h"

#include "tools/peers/wechat_peer.h"
#include "tools/peers/weibo_peer.h"

namespace orvik::cli {

namespace {

constexpr size_t kMaxPeerWords = 8;

}  // namespace

platform::Status StartWeiboPeer(RunContext& context) {
  auto peer = peers::WeiboPeer::Install(context.device);
  if (!peer.ok()) return peer.error();
  context.services.peers["weibo"] = PeerControl{
      [peer = *peer](const std::vector<std::string>& words) { return peer->runCommand(words); },
      peers::WeiboPeer::commandHelp()};
  return platform::Status::OK();
}

platform::Status StartWeChatPeer(RunContext& context) {
  auto peer = peers::WeChatPeer::Install(context.device);
  if (!peer.ok()) return peer.error();
  context.services.peers["wechat"] = PeerControl{
      [peer = *peer](const std::vector<std::string>& words) { return peer->runCommand(words); },
      peers::WeChatPeer::commandHelp()};
  return platform::Status::OK();
}

void AddPeerCommands(CommandRegistry& registry) {
  registry.add(
      Command{"peer", "peer NAME COMMAND...|help",
              "steer a simulated peer app started with --peers (e.g. peer weibo answer -1)", 2,
              kMaxPeerWords + 1,
              [](RunContext& context, const std::vector<std::string>& args) -> platform::Status {
                const std::string& name = args[0];
                auto it = context.services.peers.find(name);
                if (it == context.services.peers.end()) {
                  return CliError("the simulated " + name +
                                  " app is not running (start it with --peers " + name + ")");
                }
                const PeerControl& control = it->second;
                if (args.size() == 2 && args[1] == "help") {
                  context.out() << control.help << "\n";
                  return platform::Status::OK();
                }
                return control.runCommand(std::vector<std::string>(args.begin() + 1, args.end()));
              }});
}

}  // namespace orvik::cli
