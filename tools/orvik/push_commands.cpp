/*
 * Implements the push and badge commands and a demo road that runs push registration and badge
 * clearing against the embedded cloud backend. The app's cloud client and the device's push and
 * badge state all advance only when the main run loop settles, so each step that starts
 * asynchronous work settles it before reading results. The road checks its outcome through the
 * backend's view of the installation and through the offline request files left on disk. PushRoad
 * always tears down what the steps started.
 */
#include "tools/orvik/push_commands.h"

#include <charconv>
#include <memory>
#include <mutex>

#include "cloud/av_archived_url_request.h"
#include "cloud/av_installation.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_persistence_utils.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/application_main.h"
#include "tools/orvik/app_commands.h"
#include "tools/orvik/app_process.h"
#include "tools/orvik/cloud_commands.h"
#include "tools/orvik/script_engine.h"

namespace orvik::cli {

namespace fs = std::filesystem;
using platform::Status;
using platform::Value;
using Args = std::vector<std::string>;

namespace {

// The stored requests but analytics uploads: the badge reset, when it waits.
// An analytics upload that met the network off in an earlier road (whether
// one does depends on when the analytics timer fires) is not this road's.
size_t PendingOfflineRequests() {
  // With no offline requests directory the count is 0; an error while listing stops the count at
  // what was seen.
  auto dir = AVPersistenceUtils::offlineRequestsDirectory();
  size_t n = 0;
  std::error_code ec;
  if (!dir) return n;
  // Registered before any file is unarchived, so stored requests can come back as this class.
  AVArchivedURLRequest::registerClass();
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Files whose names start with a dot are skipped.
    if (it->path().filename().string().starts_with(".")) continue;
    std::shared_ptr<AVArchivedURLRequest> archived;
    if (auto bytes = platform::ReadFileContents(it->path()))
      if (auto value = platform::UnarchiveObjectWithData(*bytes))
        archived = value->asObjectOf<AVArchivedURLRequest>();
    // A file that does not read counts: it may be the badge reset.
    if (!archived || archived->request().url.find("/stats/") == std::string::npos) ++n;
  }
  return n;
}

// Two lowercase digits per byte, high half first: the byte 0xA3 gives "a3".
std::string Hex(const platform::Data& data) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (auto byte : data) {
    auto b = static_cast<unsigned char>(byte);
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The whole text must be the number: "12x", "" and "+5" give nothing, while "-3" parses and is
// left for the caller to refuse.
std::optional<int64_t> ParseInteger(const std::string& text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Status Push(RunContext& ctx, const Args& args) {
  const std::string& answer = args[0];
  if (answer != "grant" && answer != "deny") return CliError("usage: push grant|deny");
  auto status = answer == "grant" ? platform::GrantRemoteNotifications()
                                  : platform::DenyRemoteNotifications();
  if (!status.ok()) return WithReason("push " + answer, status);
  // The answer comes from the main loop, and the token's save runs from it.
  platform::RunLoop::main().settle(0);
  if (answer == "grant") {
    auto token = ctx.device->pushToken();
    ctx.out() << "push granted: device token " << (token ? Hex(*token) : "")
              << "\n";
  } else {
    ctx.out() << "push denied\n";
  }
  return Status::OK();
}

// A push's badge reaches the icon, and the backend's count reaches the
// installation when an answer is merged: nothing becomes pending.
Status Badge(RunContext& ctx, const Args& args) {
  auto number = ParseInteger(args[0]);
  // Negative counts are refused here, after parsing.
  if (!number || *number < 0) return CliError("badge: \"" + args[0] + "\" is not a count (0 or more)");
  if (!ctx.application) return CliError("badge: no app is installed");
  if (auto s = ctx.device->setIconBadgeNumber(ctx.application->bundleIdentifier(), *number);
      !s.ok())
    return WithReason("badge", s);
  // Only a launched app gets the count copied into its current installation and saved, so the
  // badge is not left pending.
  if (platform::LaunchedApplicationDelegate()) {
    auto installation = AVInstallation::currentInstallation();
    AVObjectUtils::copyDictionary_toObject(platform::Dictionary{{"badge", Value(*number)}},
                                           *installation);
    installation->postSave();
  }
  ctx.out() << "badge " << *number << "\n";
  return Status::OK();
}

// --- the demo's road -----------------------------------------------------------------------

// One request through the app's cloud client, waited for; its answer, or
// none when it failed.
std::optional<Value> CallBackend(const std::string& method, const std::string& path,
                                 const Value& body) {
  // The outer optional is empty until the block runs; the inner one is empty when the request
  // failed. The state is shared, so the block may run after this function has returned.
  auto answer = std::make_shared<std::pair<std::mutex, std::optional<std::optional<Value>>>>();
  AVIdResultBlock block = [answer](const Value& json, const std::optional<platform::Error>& e) {
    std::lock_guard lock(answer->first);
    answer->second = e ? std::nullopt : std::optional<Value>(json);
  };
  auto client = AVPaasClient::sharedInstance();
  // Any method other than "PUT" is sent as a GET, with the body as its parameters.
  if (method == "PUT")
    client->putObject_withParameters_sessionToken_block(path, body, "", block);
  else
    client->getObject_withParameters_block(path, body, block);
  auto answered = [answer] {
    std::lock_guard lock(answer->first);
    return answer->second.has_value();
  };
  // An answer that has not come by the time the loop settles is reported the same way as a
  // failure.
  platform::RunLoop::main().settle(0);
  std::lock_guard lock(answer->first);
  return answer->second ? *answer->second : std::nullopt;
}

std::optional<Value> BackendInstallation(const std::string& objectId) {
  return CallBackend("GET", "installations/" + objectId, Value());
}

Status PushRoadSteps(DemoContext& demo) {
  auto& run = demo.run;
  // Starts the embedded cloud only when the run has none yet.
  if (!run.services.cloud) {
    if (auto s = StartEmbeddedCloud(run); !s.ok()) return s;
  }
  // A fresh process of the app, whatever the roads before left running.
  if (platform::LaunchedApplicationDelegate()) {
    EndApp(run);
    EndAppProcess(run);
  }
  if (auto s = LaunchApp(run); !s.ok()) return s;
  // Lets launch finish, so the app's push request is recorded before it is read.
  platform::RunLoop::main().settle(0);
  auto request = run.application->remoteNotificationRequest();
  if (!request) return CliError("the app did not ask for push notifications at launch");
  demo.say("at launch the app asked for push (" + request->form + ", types " +
           std::to_string(request->types) + ")");
  if (auto s = platform::GrantRemoteNotifications(); !s.ok()) return s;
  platform::RunLoop::main().settle(0);
  // Settled again after the grant and after fetching the installation, so the installation's save
  // to the backend completes before its objectId is checked.
  auto installation = AVInstallation::currentInstallation();
  platform::RunLoop::main().settle(0);
  if (!installation->hasValidObjectId())
    return CliError("the installation was not created on the backend");
  demo.say("push granted: installation " + *installation->objectId() + " holds token " +
           installation->deviceToken().value_or("(none)"));

  auto bundle = run.application->bundleIdentifier();
  // The push service raises the badge on the backend and on the icon; the
  // app learns the count as a merged answer.
  if (!CallBackend("PUT", "installations/" + *installation->objectId(),
                   platform::Dictionary{{"badge", Value(5)}}))
    return CliError("the backend did not take the pushed badge");
  AVObjectUtils::copyDictionary_toObject(platform::Dictionary{{"badge", Value(5)}}, *installation);
  if (auto s = run.device->setIconBadgeNumber(bundle, 5); !s.ok()) return s;
  if (auto s = platform::ActivateApplication(); !s.ok()) return s;
  platform::RunLoop::main().settle(0);
  // A badge reset still stored on disk means activation's save did not reach the backend.
  if (PendingOfflineRequests() != 0) return CliError("the badge reset is still waiting on disk");
  if (run.device->iconBadgeNumber(bundle) != 0 || installation->badge() != 0)
    return CliError("activation did not clear the badges");
  auto stored = BackendInstallation(*installation->objectId());
  if (!stored || (*stored)["badge"].toInteger() != std::optional<int64_t>(0))
    return CliError("the backend's installation does not show badge 0");
  demo.say("a push set the badge to 5; activation cleared the icon, and the backend's "
           "installation reads badge 0");
  return Status::OK();
}

Status PushRoad(DemoContext& demo) {
  Status status = PushRoadSteps(demo);
  // Teardown runs whatever the steps returned: the app, then the site, then the app process. The
  // loop is settled while the cloud is still up, and then the cloud is dropped.
  EndApp(demo.run);
  demo.run.services.site.reset();
  EndAppProcess(demo.run);
  platform::RunLoop::main().settle(0);
  demo.run.services.cloud.reset();
  return status;
}

}  // namespace

void AddPushCommands(CommandRegistry& registry) {
  // Each command takes exactly one argument.
  registry.add({"push", "push grant|deny",
                "answer the app's request for push notifications (grant: it gets the device's "
                "token)",
                1, 1, Push});
  registry.add({"badge", "badge N",
                "a push sets the icon badge and the installation's badge to N", 1, 1, Badge});
}

// One road, run by the demo with its own teardown.
std::vector<DemoRoad> PushDemoRoads() {
  return {{"push registration and the badge on the local cloud backend", PushRoad}};
}

}  // namespace orvik::cli
