/*
 * Starts the simulated peer apps and the Tencent web and statistics services on a run's device and
 * registers each under a name in the run's services. The `peer` command looks that name up. A peer
 * answers through one of two runners: one that takes its words, or one that also takes the output
 * stream. The statistics endpoint registers only the printing runner.
 */
#include "tools/orvik/peer_commands.h"

#include "tools/peers/qq_peer.h"
#include "tools/peers/tencent_stats_service.h"
#include "tools/peers/tencent_web_services.h"
#include "tools/peers/wechat_peer.h"
#include "tools/peers/weibo_peer.h"

namespace orvik::cli {

namespace {

// At most this many words follow the peer's name, so the command accepts up to nine arguments.
constexpr size_t kMaxPeerWords = 8;

}  // namespace

platform::Status StartWeiboPeer(RunContext& context) {
  auto peer = peers::WeiboPeer::Install(context.device);
  if (!peer.ok()) return peer.error();
  // The runner captures the installed peer; the printing runner is left null, so dispatch uses
  // this runner.
  context.services.peers["weibo"] = PeerControl{
      [peer = *peer](const std::vector<std::string>& words) { return peer->runCommand(words); },
      peers::WeiboPeer::commandHelp(), nullptr};
  return platform::Status::OK();
}

platform::Status StartWeChatPeer(RunContext& context) {
  auto peer = peers::WeChatPeer::Install(context.device);
  if (!peer.ok()) return peer.error();
  context.services.peers["wechat"] = PeerControl{
      [peer = *peer](const std::vector<std::string>& words) { return peer->runCommand(words); },
      peers::WeChatPeer::commandHelp(), nullptr};
  return platform::Status::OK();
}

platform::Status StartQQPeer(RunContext& context) {
  auto peer = peers::QQPeer::Install(context.device);
  if (!peer.ok()) return peer.error();
  context.services.peers["qq"] = PeerControl{
      [peer = *peer](const std::vector<std::string>& words) { return peer->runCommand(words); },
      peers::QQPeer::commandHelp(), nullptr};
  return platform::Status::OK();
}

platform::Status StartTencentWebServices(RunContext& context) {
  auto services = peers::TencentWebServices::Start(context.device);
  // The web services are started and stored before the statistics endpoint, so a failure starting
  // the endpoint leaves them in the run's services.
  if (!services.ok()) return WithReason("the Tencent web services", services.error());
  context.services.tencentWeb = *services;
  auto stats = peers::TencentStatsService::Start(context.device);
  if (!stats.ok()) return WithReason("the Tencent statistics endpoint", stats.error());
  context.services.tencentStats = *stats;
  // Registered under "qqstats" with only a printing runner, so its commands can write to the run's
  // output.
  context.services.peers["qqstats"] = PeerControl{
      nullptr, peers::TencentStatsService::commandHelp(),
      [stats = *stats](const std::vector<std::string>& words, std::ostream& out) {
        return stats->runCommand(words, out);
      }};
  return platform::Status::OK();
}

void AddPeerCommands(CommandRegistry& registry) {
  registry.add(
      Command{"peer", "peer NAME COMMAND...|help",
              "steer a simulated peer app started with --peers (peer weibo answer -1, peer qq answer 0, "
              "peer qq login allow|deny) or the Tencent statistics endpoint every run has (peer qqstats "
              "show|fail on|save DIR)", 2,
              kMaxPeerWords + 1,
              [](RunContext& context, const std::vector<std::string>& args) -> platform::Status {
                const std::string& name = args[0];
                auto it = context.services.peers.find(name);
                if (it == context.services.peers.end()) {
                  return CliError("the simulated " + name +
                                  " app is not running (start it with --peers " + name + ")");
                }
                const PeerControl& control = it->second;
                // "help" is the peer's help text only when it is the sole word after the name.
                if (args.size() == 2 && args[1] == "help") {
                  context.out() << control.help << "\n";
                  return platform::Status::OK();
                }
                std::vector<std::string> words(args.begin() + 1, args.end());
                // The printing runner takes precedence when a control has both.
                if (control.runPrintingCommand) return control.runPrintingCommand(words, context.out());
                return control.runCommand(words);
              }});
}

}  // namespace orvik::cli
