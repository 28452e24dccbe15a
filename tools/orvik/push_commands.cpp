#include "tools/orvik/push_commands.h"

#include <charconv>
#include <memory>
#include <mutex>

#include "cloud/av_cache_manager.h"
#include "cloud/av_exception.h"
#include "cloud/av_installation.h"
#include "cloud/av_object.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_persistence_utils.h"
#include "cloud/av_scheduler.h"
#include "platform/foundation/json.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/application_main.h"
#include "tools/orvik/app_commands.h"
#include "tools/orvik/cloud_commands.h"
#include "tools/orvik/script_engine.h"
#include "tools/orvik/value_json.h"

namespace orvik::cli {

namespace fs = std::filesystem;
using platform::Status;
using platform::Value;
using Args = std::vector<std::string>;

namespace {

// A loopback address nothing serves (the discard port): requests of a run
// without a backend fail at once, on this machine.
constexpr const char* kNoBackendOrigin = "http://127.0.0.1:9";
constexpr const char* kObjectService = "push.object";
constexpr const char* kCloudService = "cloud";

size_t PendingOfflineRequests() {
  auto dir = AVPersistenceUtils::offlineRequestsDirectory();
  size_t n = 0;
  std::error_code ec;
  if (dir)
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec))
      n += !it->path().filename().string().starts_with(".");
  return n;
}

Status RequireRunning() {
  if (!platform::LaunchedApplicationDelegate())
    return CliError("the app is not running (launch it first)");
  return Status::OK();
}

Status Checked(const std::string& what, Status status) {
  if (status.ok()) return status;
  return CliError(what + ": " + status.error().localizedDescription());
}

// --- push and the badge ---------------------------------------------------------------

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
  if (!status.ok()) return Checked("push " + answer, status);
  // The answer comes from the main loop, and the token's save runs from it.
  SettleMainLoop();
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
  if (!number || *number < 0) return CliError("badge: \"" + args[0] + "\" is not a count (0 or more)");
  if (!ctx.application) return CliError("badge: no app is installed");
  if (auto s = ctx.device->setIconBadgeNumber(ctx.application->bundleIdentifier(), *number);
      !s.ok())
    return Checked("badge", s);
  if (platform::LaunchedApplicationDelegate()) {
    auto installation = AVInstallation::currentInstallation();
    AVObjectUtils::copyDictionary_toObject(platform::Dictionary{{"badge", Value(*number)}},
                                           *installation);
    installation->postSave();
  }
  ctx.out() << "badge " << *number << "\n";
  return Status::OK();
}

Status LifeCycle(RunContext& ctx, const Args&, const std::string& what,
                 Status (*move)()) {
  if (auto s = move(); !s.ok()) return Checked(what, s);
  SettleMainLoop();
  ctx.out() << what << ": the app is "
            << platform::ApplicationStateName(platform::LaunchedApplicationState()) << "\n";
  return Status::OK();
}

Status Terminate(RunContext& ctx, const Args&) {
  if (auto s = RequireRunning(); !s.ok()) return Checked("terminate", s);
  ctx.services.erase(kObjectService);
  EndApp(ctx);
  EndAppProcess(ctx);
  ctx.out() << "terminated " << ctx.application->bundleIdentifier() << "\n";
  return Status::OK();
}

// --- objects ----------------------------------------------------------------------------

std::shared_ptr<AVObject> CurrentObject(RunContext& ctx) {
  auto it = ctx.services.find(kObjectService);
  if (it == ctx.services.end()) return nullptr;
  return std::any_cast<std::shared_ptr<AVObject>>(it->second);
}

Json ObjectJson(const AVObject& object) {
  return ValueToJson(Value(AVObjectUtils::objectSnapshot(object)));
}

Json ErrorJson(const platform::Error& error) {
  return Json{{"domain", error.domain()},
              {"code", error.code()},
              {"message", error.localizedDescription()}};
}

// One answer of a block, taken on whichever thread the client calls it.
struct Outcome {
  std::mutex mu;
  bool done = false;
  bool ok = false;
  std::optional<platform::Error> error;
  void set(bool succeeded, const std::optional<platform::Error>& e) {
    std::lock_guard lock(mu);
    done = true;
    ok = succeeded;
    error = e;
  }
  bool finished() {
    std::lock_guard lock(mu);
    return done;
  }
};

// Waits on the main loop for the block (a time-out and some more: the
// client always answers), then lets what the answer set off settle.
Status Await(const std::string& what, const std::shared_ptr<Outcome>& outcome) {
  double limit = AVPaasClient::sharedInstance()->timeoutInterval() + 5;
  platform::RunLoop::main().runUntil([&outcome] { return outcome->finished(); }, limit, limit);
  SettleMainLoop();
  if (!outcome->finished()) return CliError(what + ": the cloud client gave no answer");
  return Status::OK();
}

void PrintOutcome(RunContext& ctx, const std::string& verb, Outcome& outcome,
                  const AVObject& object) {
  Json line{{verb, outcome.ok}};
  if (outcome.error) line["error"] = ErrorJson(*outcome.error);
  line["object"] = ObjectJson(object);
  ctx.out() << DumpJson(line) << "\n";
}

// JSON of the wire's forms: typed dictionaries ("Date", "Pointer", ...)
// become their values, and an "__op" dictionary becomes that operation.
Status SetValue(AVObject& object, const std::string& key, const Value& value) {
  const auto* d = value.dictionaryIf();
  if (!d || !d->find("__op")) {
    Value decoded = value;
    if (d) decoded = AVObjectUtils::objectFromDictionary(*d);
    if (const auto* a = value.arrayIf()) decoded = Value(AVObjectUtils::arrayFromArray(*a));
    object.setObject_forKey(decoded, key);
    return Status::OK();
  }
  const std::string op = d->get("__op").toString().value_or("");
  auto objects = [&]() -> std::optional<platform::Array> {
    if (const auto* a = d->get("objects").arrayIf()) return AVObjectUtils::arrayFromArray(*a);
    return std::nullopt;
  };
  if (op == "Delete") {
    object.removeObjectForKey(key);
  } else if (op == "Increment") {
    auto amount = d->get("amount").toInteger();
    if (!amount) return CliError("object set: Increment needs an integer \"amount\"");
    object.incrementKey_byAmount(key, *amount);
  } else if (op == "Add" || op == "AddUnique" || op == "Remove") {
    auto list = objects();
    if (!list) return CliError("object set: " + op + " needs an \"objects\" array");
    if (op == "Add") object.addObjectsFromArray_forKey(*list, key);
    if (op == "AddUnique") object.addUniqueObjectsFromArray_forKey(*list, key);
    if (op == "Remove") object.removeObjectsInArray_forKey(*list, key);
  } else {
    return CliError("object set: unknown operation \"" + op +
                    "\" (Delete, Increment, Add, AddUnique or Remove)");
  }
  return Status::OK();
}

Status ObjectCommand(RunContext& ctx, const Args& args) {
  const std::string& what = args[0];
  if (what == "new") {
    if (args.size() != 2 || args[1].empty()) return CliError("usage: object new CLASS");
    if (!ctx.services.count(kCloudService))
      return CliError("object: the cloud client is not configured in this run (start it with "
                      "--cloud embedded or --cloud URL)");
    std::shared_ptr<AVObject> object;
    try {
      object = AVObject::objectWithClassName(args[1]);
    } catch (const AVException& e) {
      return CliError("object new: " + e.reason());
    }
    if (!object) return CliError("object new: cannot make an object of class " + args[1]);
    ctx.services[kObjectService] = object;
    ctx.out() << DumpJson(Json{{"object", ObjectJson(*object)}}) << "\n";
    return Status::OK();
  }
  auto object = CurrentObject(ctx);
  if (!object) return CliError("object " + what + ": no object yet (object new CLASS first)");
  if (what == "set") {
    if (args.size() != 3) return CliError("usage: object set KEY JSON");
    auto value = platform::ParseJSON(args[2]);
    if (!value)
      return CliError("object set: not JSON: " + args[2] +
                      " (a text is written \"\\\"text\\\"\", an object as one quoted word)");
    try {
      if (auto s = SetValue(*object, args[1], *value); !s.ok()) return s;
    } catch (const AVException& e) {
      return CliError("object set: " + e.reason());
    }
    ctx.out() << DumpJson(Json{{"object", ObjectJson(*object)}}) << "\n";
    return Status::OK();
  }
  if (what == "show") {
    if (args.size() != 1) return CliError("usage: object show");
    ctx.out() << DumpJson(Json{{"object", ObjectJson(*object)}}) << "\n";
    return Status::OK();
  }
  auto outcome = std::make_shared<Outcome>();
  auto block = [outcome](bool ok, const std::optional<platform::Error>& e) { outcome->set(ok, e); };
  std::string verb;
  if (what == "save") {
    bool eventually = args.size() == 2 && args[1] == "eventually";
    if (args.size() > 2 || (args.size() == 2 && !eventually))
      return CliError("usage: object save [eventually]");
    verb = "saved";
    if (eventually)
      object->saveEventually(block);
    else
      object->saveInBackgroundWithBlock(block);
  } else if (what == "fetch" || what == "delete") {
    if (args.size() != 1) return CliError("usage: object " + what);
    if (!object->hasValidObjectId())
      return CliError("object " + what + ": the object has no id yet (save it first)");
    if (what == "fetch") {
      verb = "fetched";
      object->fetchInBackgroundWithBlock(
          [outcome](const std::shared_ptr<AVObject>&, const std::optional<platform::Error>& e) {
            outcome->set(!e, e);
          });
    } else {
      verb = "deleted";
      object->deleteInBackgroundWithBlock(block);
    }
  } else {
    return CliError("usage: object new CLASS|set KEY JSON|save [eventually]|fetch|delete|show");
  }
  if (auto s = Await("object " + what, outcome); !s.ok()) return s;
  PrintOutcome(ctx, verb, *outcome, *object);
  return Status::OK();
}

// --- the demo's road -----------------------------------------------------------------------

// One request through the app's cloud client, waited for; its answer, or
// none when it failed.
std::optional<Value> CallBackend(const std::string& method, const std::string& path,
                                 const Value& body) {
  auto answer = std::make_shared<std::pair<std::mutex, std::optional<std::optional<Value>>>>();
  AVIdResultBlock block = [answer](const Value& json, const std::optional<platform::Error>& e) {
    std::lock_guard lock(answer->first);
    answer->second = e ? std::nullopt : std::optional<Value>(json);
  };
  auto client = AVPaasClient::sharedInstance();
  if (method == "PUT")
    client->putObject_withParameters_sessionToken_block(path, body, "", block);
  else
    client->getObject_withParameters_block(path, body, block);
  auto answered = [answer] {
    std::lock_guard lock(answer->first);
    return answer->second.has_value();
  };
  platform::RunLoop::main().runUntil(answered, 30, 30);
  SettleMainLoop();
  std::lock_guard lock(answer->first);
  return answer->second ? *answer->second : std::nullopt;
}

std::optional<Value> BackendInstallation(const std::string& objectId) {
  return CallBackend("GET", "installations/" + objectId, Value());
}

Status PushRoadSteps(DemoContext& demo) {
  auto& run = demo.run;
  if (!run.services.count(kCloudService)) {
    if (auto s = StartEmbeddedCloud(run); !s.ok()) return s;
  }
  // A fresh process of the app, whatever the roads before left running.
  if (platform::LaunchedApplicationDelegate()) {
    EndApp(run);
    EndAppProcess(run);
  }
  if (auto s = LaunchApp(run); !s.ok()) return s;
  SettleMainLoop();
  auto request = run.application->remoteNotificationRequest();
  if (!request) return CliError("the app did not ask for push notifications at launch");
  demo.say("at launch the app asked for push (" + request->form + ", types " +
           std::to_string(request->types) + ")");
  if (auto s = platform::GrantRemoteNotifications(); !s.ok()) return s;
  SettleMainLoop();
  auto installation = AVInstallation::currentInstallation();
  platform::RunLoop::main().runUntil([&] { return installation->hasValidObjectId(); }, 30, 30);
  SettleMainLoop();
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
  platform::RunLoop::main().runUntil([] { return PendingOfflineRequests() == 0; }, 30, 30);
  SettleMainLoop();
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
  EndApp(demo.run);
  demo.run.services.erase("app.site");
  EndAppProcess(demo.run);
  SettleMainLoop();
  demo.run.services.erase(kCloudService);
  return status;
}

}  // namespace

void PrepareAppProcess(RunContext& context) {
  auto client = AVPaasClient::sharedInstance();
  if (!context.services.count(kCloudService) && !client->baseURL())
    client->useServer(kNoBackendOrigin);
}

void EndAppProcess(RunContext& context) {
  // The ended process's requests still in flight deliver (to nobody) first.
  SettleMainLoop();
  // The server belongs to the run, not to the process: the next process's
  // client talks to it too.
  if (auto origin = CloudOrigin(context)) AVPaasClient::sharedInstance()->useServer(*origin);
}

void AddPushCommands(CommandRegistry& registry) {
  registry.add({"push", "push grant|deny",
                "answer the app's request for push notifications (grant: it gets the device's "
                "token)",
                1, 1, Push});
  registry.add({"badge", "badge N",
                "a push sets the icon badge and the installation's badge to N", 1, 1, Badge});
  registry.add({"activate", "activate", "the app becomes active (again, after an interruption)",
                0, 0, [](RunContext& c, const Args& a) {
                  return LifeCycle(c, a, "activate", platform::ActivateApplication);
                }});
  registry.add({"background", "background", "the app goes to the background", 0, 0,
                [](RunContext& c, const Args& a) {
                  return LifeCycle(c, a, "background", platform::BackgroundApplication);
                }});
  registry.add({"foreground", "foreground", "the app comes back from the background", 0, 0,
                [](RunContext& c, const Args& a) {
                  return LifeCycle(c, a, "foreground", platform::ForegroundApplication);
                }});
  registry.add({"terminate", "terminate",
                "end the app's process (its files stay; launch starts it again)", 0, 0,
                Terminate});
  registry.add({"object", "object new CLASS|set KEY JSON|save [eventually]|fetch|delete|show",
                "a cloud object of any class: make it, change a key (JSON, typed values and "
                "\"__op\" forms), save, fetch or delete it; prints one JSON line",
                1, 3, ObjectCommand});
}

std::vector<DemoRoad> PushDemoRoads() {
  return {{"push registration and the badge on the local cloud backend", PushRoad}};
}

}  // namespace orvik::cli
