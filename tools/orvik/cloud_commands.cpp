/*
 * Configures, uses and tears down the cloud client of an orvik run, and offers the cloud commands
 * and demo road. A CloudSession is kept in ctx.services.cloud and records the server origin, the
 * file-store origins and the file credential key. StartEmbedded builds one around a backend in a
 * temporary directory, and ConnectCloudURL builds one around a given URL. Both read the app
 * identifiers from the bundle's AppConfig.plist and hand the session to Connect, which points the
 * shared AVPaasClient at it. The rest command issues one request through that client with a
 * Recorder callback, settles the main run loop and prints every collected answer. CloudServe and
 * CloudDump run or inspect a backend outside any run.
 */
#include "tools/orvik/cloud_commands.h"

#include <cstdlib>

#include "platform/foundation/crypto.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>

#include "cloud/av_archived_url_request.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_persistence_utils.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/property_list.h"
#include "platform/runtime/run_loop.h"
#include "tools/cloud/cloud_server.h"
#include "tools/orvik/composition.h"
#include "tools/orvik/script_engine.h"
#include "tools/orvik/value_json.h"

namespace orvik::cli {

namespace fs = std::filesystem;
using platform::Status;
using platform::Value;
using Args = std::vector<std::string>;

// What a run keeps while the cloud client is configured; ending it lets the
// requests in flight finish, puts the client back as a fresh process has it
// and stops the embedded backend (in that order, so no request is left
// talking to a server that went away).
struct CloudSession {
  // The base URL the shared client sends to: the embedded server's origin, or the --cloud URL with
  // its trailing slashes removed.
  std::string origin;
  // Where uploaded files go: the block store and the S3 bucket (the
  // backend's own unless the run started another S3 store).
  std::string blockStoreOrigin;
  // Either the bucket origin of a separately started S3 store, or origin plus "/s3/avos-cloud".
  std::string s3BucketOrigin;
  // The key the backend's S3 credentials travel under, from the app's
  // build configuration; never printed.
  std::string fileCredentialKey;
  std::unique_ptr<cloud::CloudServer> server;  // embedded only
  fs::path scratch;                            // the embedded backend's database

  ~CloudSession() {
    // Requests in flight finish before the backend goes away.
    platform::RunLoop::main().settle(0);
    // A session made from a URL has no server, so only the run loop is settled.
    if (server) server->stop();
    server.reset();
    std::error_code ec;
    // Errors while removing are dropped into ec. A URL session has an empty scratch path and skips
    // the removal.
    if (!scratch.empty()) fs::remove_all(scratch, ec);
  }
};

namespace {

// In a kept device directory: the embedded backend's last port.
constexpr const char* kEmbeddedPortFile = "cloud-backend.port";

// Writes the message with the "orvik: " prefix and returns the exit status. Callers pass 2 for bad
// options and keep the default 1 for failures.
int Fail(Streams& s, const std::string& message, int status = 1) {
  s.err << "orvik: " << message << std::endl;
  return status;
}

// --- the backend and the client of one run -------------------------------------

struct AppIdentifiers {
  std::string applicationId;
  std::string clientKey;
  // Optional: without it the S3 store cannot be used.
  std::string fileCredentialKey;
};

// Needs an installed app whose bundle has an AppConfig.plist dictionary. The application id and
// the client key must both be non-empty strings. The file credential key is optional and is left
// empty when toString yields nothing.
platform::Result<AppIdentifiers> ReadAppIdentifiers(RunContext& ctx) {
  if (!ctx.application) return CliError("cloud: no app is installed");
  auto path = ctx.application->bundle()->pathForResource_ofType("AppConfig", "plist");
  if (!path) return CliError("cloud: the app bundle has no AppConfig.plist");
  auto bytes = platform::ReadFileContents(*path);
  if (!bytes) return CliError("cloud: cannot read " + path->string());
  auto config = platform::ReadPropertyList(*bytes);
  if (!config || !config->isDictionary())
    return CliError("cloud: " + path->string() + " is not a property-list dictionary");
  AppIdentifiers ids;
  // Binds each required key to its output field, so both checks share one error path and message
  // form.
  for (auto [key, out] : {std::pair{"AVOSCloudApplicationId", &ids.applicationId},
                          std::pair{"AVOSCloudClientKey", &ids.clientKey}}) {
    auto text = (*config)[key].toString();
    if (!text || text->empty()) return CliError("cloud: " + path->string() + " has no " + key);
    *out = *text;
  }
  ids.fileCredentialKey = (*config)["AVOSCloudFileCredentialKey"].toString().value_or("");
  return ids;
}

// Sets the shared client's identity before its server, then builds the HTTP client. The session is
// stored in the context only when that build succeeds, so a failed connect leaves the run without
// a cloud session.
Status Connect(RunContext& ctx, const std::shared_ptr<CloudSession>& session,
               const AppIdentifiers& ids) {
  auto client = AVPaasClient::sharedInstance();
  client->setApplicationId(ids.applicationId);
  client->setClientKey(ids.clientKey);
  client->useServer(session->origin);
  // Building the HTTP client starts watching reachability, so requests stored
  // offline by an earlier run go out as soon as the network is up.
  if (!client->clientImpl()) return CliError("cloud: no usable server URL " + session->origin);
  // Replacing an earlier session here drops this holder's reference to it. When that is the last
  // reference, its destructor settles the run loop and stops its backend.
  ctx.services.cloud = session;
  return Status::OK();
}

bool CloudConfigured(RunContext& ctx) { return ctx.services.cloud != nullptr; }

// --- rest -------------------------------------------------------------------------

Json AnswerJson(const Value& json, const std::optional<platform::Error>& error) {
  // Each answer becomes an object with exactly one key. It is "error" with domain, code and
  // message when an error came back, and "result" with the converted value otherwise.
  if (error) {
    return Json{{"error",
                 {{"domain", error->domain()},
                  {"code", error->code()},
                  {"message", error->localizedDescription()}}}};
  }
  return Json{{"result", ValueToJson(json)}};
}

// Filled by callbacks and read by the printer, possibly from different threads, so every access to
// lines takes mu.
struct Answers {
  std::mutex mu;
  std::vector<Json> lines;
  size_t count() {
    std::lock_guard lock(mu);
    return lines.size();
  }
};

// The callback holds its own shared_ptr, so the Answers outlives the caller's frame if an answer
// arrives late. Each call appends one line, so a request that answers twice (cache, then network)
// yields two lines.
AVIdResultBlock Recorder(const std::shared_ptr<Answers>& answers) {
  return [answers](const Value& json, const std::optional<platform::Error>& error) {
    std::lock_guard lock(answers->mu);
    answers->lines.push_back(AnswerJson(json, error));
  };
}

// Lets the request and whatever else it set off happen (the network half of
// "cache then network") and prints every answer, one JSON line each. Device
// time does not move while the request is on the wire, so scripts stay
// reproducible; the request's own time-out bounds the wait.
Status PrintAnswers(RunContext& ctx, const std::shared_ptr<Answers>& answers) {
  platform::RunLoop::main().settle(0);
  std::lock_guard lock(answers->mu);
  // A request that never called back is an error, not empty output.
  if (answers->lines.empty()) return CliError("rest: the cloud client gave no answer");
  for (const auto& line : answers->lines) ctx.out() << DumpJson(line) << "\n";
  ctx.out().flush();
  return Status::OK();
}

// The what prefix names the command in each message. Arrays are rejected here even though
// LooksLikeJSON lets them through, so "[1]" yields "expected a JSON object".
platform::Result<Value> ParseObject(const std::string& what, const std::string& text) {
  auto parsed = platform::ParseJSON(text);
  if (!parsed) {
    return CliError(what + ": not JSON: " + text +
                    " (write JSON as one quoted word, e.g. \"{\\\"a\\\":1}\")");
  }
  if (!parsed->isDictionary()) return CliError(what + ": expected a JSON object, not " + text);
  return *parsed;
}

// Keywords and JSON share the places after PATH; JSON starts with a bracket.
bool LooksLikeJSON(const std::string& word) {
  // "policy" and "eventually" give false; "{\"a\":1}" and "[1]" give true; an empty word gives
  // false.
  return !word.empty() && (word.front() == '{' || word.front() == '[');
}

// The whole text must be consumed. "12x", "", " 12" and a value out of T's range all give nullopt.
// For double, "inf" and "nan" do parse, which is why callers check for finiteness.
template <typename T>
std::optional<T> ParseNumber(const std::string& text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Both options unset and parameters left as a default Value when only PATH is given.
struct GetArguments {
  Value parameters;
  std::optional<int> policy;
  std::optional<double> maxAge;
};

// args[0] is the method and args[1] the PATH. A JSON object is taken only as the first word after
// PATH. Keywords may come in any order, and a repeated one overwrites the earlier value. For
// example, "get classes/X {\"a\":1} maxage 60 policy 2" parses fully, while JSON placed after a
// keyword is "unexpected".
platform::Result<GetArguments> ParseGetArguments(const Args& args) {
  GetArguments out;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "policy" || word == "maxage") {
      if (i + 1 >= args.size()) return CliError("rest get: " + word + " needs a value");
      const std::string& value = args[++i];
      if (word == "policy") {
        auto n = ParseNumber<int>(value);
        // The bounds are the two end members of the cache-policy constants, matching the 0 to 5 in
        // the message.
        if (!n || *n < kAVCachePolicyIgnoreCache || *n > kAVCachePolicyCacheThenNetwork)
          return CliError("rest get: policy is a number from 0 to 5, not \"" + value + "\"");
        out.policy = n;
      } else {
        auto s = ParseNumber<double>(value);
        // Rejects NaN, infinities and negative ages. Zero is allowed.
        if (!s || !std::isfinite(*s) || *s < 0)
          return CliError("rest get: maxage is a number of seconds (0 or more), not \"" + value +
                          "\"");
        out.maxAge = s;
      }
    } else if (i == 2 && LooksLikeJSON(word)) {
      auto parameters = ParseObject("rest get", word);
      if (!parameters) return parameters.error();
      out.parameters = *parameters;
    } else {
      return CliError("rest get: unexpected \"" + word + "\"");
    }
  }
  return out;
}

// A day, as a query's cache keeps its answers when no age is given.
constexpr double kDefaultMaxCacheAge = 24 * 3600;

Status RestGet(RunContext& ctx, const Args& args) {
  auto parsed = ParseGetArguments(args);
  if (!parsed) return parsed.error();
  auto answers = std::make_shared<Answers>();
  auto client = AVPaasClient::sharedInstance();
  // Naming either option switches to the policy call and fills in the other one. For example,
  // "maxage 60" alone sends ignore-cache with 60 seconds, and "policy 5" alone sends policy 5 with
  // a day.
  if (parsed->policy || parsed->maxAge) {
    client->getObject_withParameters_policy_maxCacheAge_block(
        args[1], parsed->parameters, parsed->policy.value_or(kAVCachePolicyIgnoreCache),
        parsed->maxAge.value_or(kDefaultMaxCacheAge), Recorder(answers));
  } else {
    client->getObject_withParameters_block(args[1], parsed->parameters, Recorder(answers));
  }
  return PrintAnswers(ctx, answers);
}

// args[0] is one of post, put or delete. "eventually" is accepted once for post and delete; a
// second one falls through to "unexpected", and put rejects it outright. put always sends an empty
// session token.
Status RestWrite(RunContext& ctx, const Args& args) {
  const std::string& method = args[0];
  const std::string what = "rest " + method;
  Value parameters;
  bool eventually = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "eventually" && !eventually) {
      if (method == "put") return CliError(what + ": eventually applies to post and delete");
      eventually = true;
    } else if (i == 2 && LooksLikeJSON(args[i])) {
      auto p = ParseObject(what, args[i]);
      if (!p) return p.error();
      parameters = *p;
    } else {
      return CliError(what + ": unexpected \"" + args[i] + "\"");
    }
  }
  auto answers = std::make_shared<Answers>();
  auto client = AVPaasClient::sharedInstance();
  if (method == "post") {
    client->postObject_withParameters_eventually_block(args[1], parameters, eventually,
                                                       Recorder(answers));
  } else if (method == "put") {
    client->putObject_withParameters_sessionToken_block(args[1], parameters, "", Recorder(answers));
  } else {
    client->deleteObject_withParameters_eventually_block(args[1], parameters, eventually,
                                                         Recorder(answers));
  }
  return PrintAnswers(ctx, answers);
}

// The offline store's files in the order they will be sent, with what each
// one asks for.
Status RestPending(RunContext& ctx) {
  // Works without a configured client, because Rest handles "pending" before checking for one. The
  // class is registered first so that unarchiving can rebuild the stored requests.
  auto dir = AVPersistenceUtils::offlineRequestsDirectory();
  if (!dir) return CliError("rest pending: the app has no offline request store");
  AVArchivedURLRequest::registerClass();
  std::vector<fs::path> files;
  std::error_code ec;
  // An iteration error ends the scan quietly and lists what was already found. Dot files and
  // anything that is not a regular file are skipped.
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && !it->path().filename().string().starts_with("."))
      files.push_back(it->path());
  // Sorting by full path makes the list order follow the file names.
  std::sort(files.begin(), files.end());
  Json list = Json::array();
  for (const auto& file : files) {
    Json entry{{"file", file.filename().string()}};
    std::shared_ptr<AVArchivedURLRequest> archived;
    // A file that cannot be read or decoded is listed as broken, so one bad file does not hide the
    // rest.
    if (auto bytes = platform::ReadFileContents(file))
      if (auto value = platform::UnarchiveObjectWithData(*bytes))
        archived = value->asObjectOf<AVArchivedURLRequest>();
    if (archived) {
      entry["method"] = archived->request().method;
      entry["url"] = archived->request().url;
    } else {
      entry["broken"] = true;
    }
    list.push_back(std::move(entry));
  }
  ctx.out() << DumpJson(list) << "\n";
  return Status::OK();
}

// A "pending" request must be the whole command. The other four need a PATH and a configured
// client, checked in that order, so a usage error is reported before a missing client.
Status Rest(RunContext& ctx, const Args& args) {
  const std::string& what = args[0];
  if (what == "pending") {
    if (args.size() != 1) return CliError("usage: rest pending");
    return RestPending(ctx);
  }
  if (what != "get" && what != "post" && what != "put" && what != "delete")
    return CliError("rest: expected get, post, put, delete or pending, not \"" + what + "\"");
  if (args.size() < 2) return CliError("usage: rest " + what + " PATH ...");
  if (!CloudConfigured(ctx))
    return CliError("rest: the cloud client is not configured in this run (start it with "
                    "--cloud embedded or --cloud URL)");
  return what == "get" ? RestGet(ctx, args) : RestWrite(ctx, args);
}

// --- cloud serve ---------------------------------------------------------------------

struct ListenAddress {
  std::string host;
  int port = 0;
};

std::optional<ListenAddress> ParseListen(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  auto port = ParseNumber<int>(text.substr(colon + 1));
  if (!port || *port < 0 || *port > 65535) return std::nullopt;
  return ListenAddress{host == "localhost" ? "127.0.0.1" : host, *port};
}

// Blocks SIGINT and SIGTERM in the calling thread (and so in the server's
// threads started after it) so that they are taken by the wait below
// instead of ending the process mid-answer; puts the mask back at the end.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    // The previous mask is kept in old_ so the destructor can restore it exactly.
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  // True when a stop signal came within the time.
  bool wait(std::chrono::milliseconds time) {
    // Splits milliseconds into seconds and nanoseconds: 100 gives {0, 100000000}, 1500 gives {1,
    // 500000000}.
    timespec ts{static_cast<time_t>(time.count() / 1000),
                static_cast<long>((time.count() % 1000) * 1000000)};
    // sigtimedwait returns the signal number on a hit and -1 on a time-out or interruption. Only a
    // hit counts, and the signal is consumed.
    return sigtimedwait(&set_, nullptr, &ts) > 0;
  }

 private:
  sigset_t set_{};
  sigset_t old_{};
};

// --- the demo's road ------------------------------------------------------------------

Status Broken(const std::string& why) { return CliError(why); }

// Settles the main run loop once, then fails if fewer than count answers were recorded.
Status Await(const std::shared_ptr<Answers>& answers, size_t count) {
  platform::RunLoop::main().settle(0);
  if (answers->count() < count) return Broken("the cloud client gave no answer in time");
  return Status::OK();
}

// Gives a null Json when nothing was recorded, so callers' contains checks fail instead of reading
// past the end.
Json FirstAnswer(const std::shared_ptr<Answers>& answers) {
  std::lock_guard lock(answers->mu);
  return answers->lines.empty() ? Json() : answers->lines.front();
}

// Counts every entry whose name does not start with a dot, directories included. A missing store
// or an iteration error gives the count reached so far, 0 at worst.
size_t PendingRequests() {
  auto dir = AVPersistenceUtils::offlineRequestsDirectory();
  size_t n = 0;
  std::error_code ec;
  if (dir)
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec))
      n += !it->path().filename().string().starts_with(".");
  return n;
}

// The demo road, run in order: start the embedded backend, POST a note and GET it back, run a
// typed script line, check every logged request for a signature and for the absence of the client
// key, then store a request while offline and see it delivered on wifi. The local session copy
// keeps the server alive while server is in use.
Status CloudRoadSteps(DemoContext& demo) {
  auto& run = demo.run;
  if (auto started = StartEmbeddedCloud(run); !started.ok()) return started;
  auto session = run.services.cloud;
  auto& server = *session->server;
  demo.say("local cloud backend at " + server.origin());
  auto client = AVPaasClient::sharedInstance();
  auto ids = ReadAppIdentifiers(run);
  if (!ids) return ids.error();

  auto posted = std::make_shared<Answers>();
  client->postObject_withParameters_block(
      "classes/DemoNote", platform::Dictionary{{"text", Value("hello from the demo")}},
      Recorder(posted));
  if (auto s = Await(posted, 1); !s.ok()) return s;
  Json post = FirstAnswer(posted);
  // An error answer has no "result", so it fails here with the whole answer shown.
  if (!post.contains("result") || !post["result"].contains("objectId"))
    return Broken("POST classes/DemoNote answered " + DumpJson(post));
  std::string id = post["result"]["objectId"];
  demo.say("POST classes/DemoNote created " + id);

  auto got = std::make_shared<Answers>();
  client->getObject_withParameters_block("classes/DemoNote/" + id, Value(), Recorder(got));
  if (auto s = Await(got, 1); !s.ok()) return s;
  Json get = FirstAnswer(got);
  if (get["result"].value("text", "") != "hello from the demo")
    return Broken("GET classes/DemoNote/" + id + " answered " + DumpJson(get));
  demo.say("GET classes/DemoNote/" + id + " read it back");

  {
    // A script line with its JSON as a person types or pastes it.
    const std::string line = R"(rest post classes/DemoNote {"text": "typed as JSON, blanks and all"})";
    demo.say("script line: " + line);
    // The registry is local, so run.commands is cleared right after the line runs and before the
    // early return, and the run never keeps a pointer to it.
    CommandRegistry commands = DefaultCommands();
    ScriptEngine engine(commands, run);
    Status typed = engine.runLine(line);
    run.commands = nullptr;
    if (!typed.ok()) return WithReason(line, typed);
    bool arrived = false;
    // Searches every request the backend logged for the typed text, which shows the script's JSON
    // word reached the wire intact.
    for (const auto& r : server.store().requests())
      arrived = arrived || r.body.find("typed as JSON, blanks and all") != std::string::npos;
    if (!arrived) return Broken("the typed JSON did not reach the backend");
  }

  // Every request so far must have a valid signature, and none may contain the client key in its
  // headers or body. An empty log also fails, reported as "0 request(s)".
  size_t signedCount = 0;
  auto log = server.store().requests();
  for (const auto& r : log) {
    if (r.headers.dump().find(ids->clientKey) != std::string::npos ||
        r.body.find(ids->clientKey) != std::string::npos)
      return Broken("a request carried the client key");
    signedCount += r.signatureValid;
  }
  if (signedCount != log.size() || log.empty())
    return Broken(std::to_string(log.size() - signedCount) + " request(s) without a good signature");
  demo.say(std::to_string(log.size()) + " requests, each signed, none carrying the client key");

  auto& device = *run.device;
  // Turns the network off and settles so the client sees the change before the eventually POST.
  // That POST must still answer and leave exactly one stored file.
  if (auto s = device.setNetworkState(platform::NetworkState::kOff); !s.ok()) return s;
  platform::RunLoop::main().settle(0);
  auto offline = std::make_shared<Answers>();
  client->postObject_withParameters_eventually_block(
      "classes/DemoNote", platform::Dictionary{{"text", Value("written offline")}}, true,
      Recorder(offline));
  if (auto s = Await(offline, 1); !s.ok()) return s;
  size_t pending = PendingRequests();
  demo.say("network off: the eventually POST answered " + DumpJson(FirstAnswer(offline)) +
           " and waits in " + std::to_string(pending) + " file(s)");
  if (pending != 1) return Broken("expected one stored request, found " + std::to_string(pending));

  // Back on wifi, the settle must send the stored request. Its file has to be gone and its object
  // has to be present on the backend.
  if (auto s = device.setNetworkState(platform::NetworkState::kWifi); !s.ok()) return s;
  platform::RunLoop::main().settle(0);
  if (PendingRequests() != 0) return Broken("the stored request was not sent when wifi returned");
  auto notes = server.store().list("DemoNote");
  bool arrived = std::any_of(notes.begin(), notes.end(), [](const cloud::StoredObject& o) {
    return o.data.value("text", "") == "written offline";
  });
  if (!arrived) return Broken("the stored request's object is not on the backend");
  demo.say("network wifi: the stored request was delivered and its file removed");
  return Status::OK();
}

// The roads after this one find the device online and the client as a fresh
// process has it, whichever way this one ends.
Status CloudRoad(DemoContext& demo) {
  // Keeps the first failure. A failure to restore wifi is reported only when the steps themselves
  // succeeded.
  Status status = CloudRoadSteps(demo);
  if (auto s = demo.run.device->setNetworkState(platform::NetworkState::kWifi); !s.ok() && status.ok())
    status = s;
  platform::RunLoop::main().settle(0);
  // Dropping the session settles, stops the embedded server and removes its scratch directory,
  // once no other holder remains.
  demo.run.services.cloud.reset();
  return status;
}

}  // namespace

void EndCloud(RunContext& ctx) { ctx.services.cloud.reset(); }
// Null when there is no session or the session was made from a URL.
cloud::CloudServer* EmbeddedCloudServer(RunContext& ctx) {
  return ctx.services.cloud ? ctx.services.cloud->server.get() : nullptr;
}

// nullopt without a session. Otherwise the two upload origins and the key chosen when the session
// was made.
std::optional<CloudFileStores> CloudFileStoresOf(RunContext& ctx) {
  if (!ctx.services.cloud) return std::nullopt;
  const auto& session = *ctx.services.cloud;
  return CloudFileStores{.blockStoreOrigin = session.blockStoreOrigin,
                         .s3BucketOrigin = session.s3BucketOrigin,
                         .credentialKey = session.fileCredentialKey};
}


std::optional<std::string> CloudOrigin(RunContext& ctx) {
  if (!ctx.services.cloud) return std::nullopt;
  return ctx.services.cloud->origin;
}

// --- entry points -------------------------------------------------------------------------

int CloudServe(const CloudServeOptions& options, Streams streams, const std::atomic<bool>* stop) {
  // Bad options return exit status 2 and a backend that cannot open or start returns 1. The
  // signals are blocked before the server opens, so the threads it starts inherit the mask. The
  // origin is printed as one line once the server is up. The stop flag is polled between 100 ms
  // waits, so a stop takes effect within about that time.
  auto address = ParseListen(options.listen);
  if (!address) return Fail(streams, "--listen: expected HOST:PORT, not \"" + options.listen + "\"", 2);
  if (options.appId.empty()) return Fail(streams, "--app-id: the application id is empty", 2);
  if (options.clientKey.empty()) return Fail(streams, "--client-key: the client key is empty", 2);
  cloud::CloudServerOptions server{.dbPath = options.dbPath,
                                   .host = address->host,
                                   .port = address->port,
                                   .appId = options.appId,
                                   .clientKey = options.clientKey,
                                   .adminToken = options.adminToken,
                                   .keepAliveSeconds = 1,
                                   .signatureWindowSeconds = options.signatureWindowSeconds,
                                   .files = {.directory = options.filesDirectory,
                                             .s3AccessKey = options.s3AccessKey,
                                             .s3SecretKey = options.s3SecretKey,
                                             .credentialKey = options.fileCredentialKey}};
  StopSignals signals;
  auto backend = cloud::CloudServer::Open(std::move(server));
  if (!backend.ok()) return Fail(streams, "cloud serve: " + backend.error().localizedDescription());
  if (auto started = (*backend)->start(); !started.ok())
    return Fail(streams, "cloud serve: " + started.error().localizedDescription());
  streams.out << (*backend)->origin() << std::endl;
  while (!(stop && stop->load()) && !signals.wait(std::chrono::milliseconds(100))) {
  }
  (*backend)->stop();
  return 0;
}

int CloudDump(const std::string& dbPath, const std::optional<std::string>& className,
              Streams streams) {
  // Prints the objects of one class, or an object mapping every class name to its objects, as JSON
  // indented by 2. An exception from the store is turned into exit status 1.
  std::error_code ec;
  // Opening a missing file would create an empty database; inspecting
  // creates nothing.
  if (!fs::is_regular_file(dbPath, ec))
    return Fail(streams, "--db: " + dbPath + " is not a backend database");
  auto opened = cloud::CloudStore::Open(dbPath);
  if (!opened.ok()) return Fail(streams, "--db: " + opened.error().localizedDescription());
  try {
    cloud::CloudStore& store = **opened;
    auto objects = [&store](const std::string& name) {
      Json list = Json::array();
      for (const auto& o : store.list(name)) list.push_back(Json(cloud::ObjectToJSON(o)));
      return list;
    };
    if (className) {
      streams.out << DumpJson(objects(*className), 2) << "\n";
    } else {
      Json all = Json::object();
      for (const auto& name : store.classNames()) all[name] = objects(name);
      streams.out << DumpJson(all, 2) << "\n";
    }
  } catch (const std::exception& e) {
    return Fail(streams, "--db: " + dbPath + ": " + e.what());
  }
  return 0;
}


// The embedded backend, with uploads of type 2 going to `s3` when given.
static Status StartEmbedded(RunContext& context, const std::optional<S3StoreAccess>& s3) {
  // The session exists only in this frame until Connect succeeds, so any early error return drops
  // it, stopping a started server and removing the scratch directory.
  auto ids = ReadAppIdentifiers(context);
  if (!ids) return ids.error();
  auto session = std::make_shared<CloudSession>();
  std::error_code ec;
  // mkdtemp replaces the XXXXXX in place, so pattern ends up holding the path of the directory it
  // made.
  std::string pattern = (fs::temp_directory_path(ec) / "orvik-cloud-XXXXXX").string();
  if (ec || !mkdtemp(pattern.data()))
    return CliError("embedded cloud backend: cannot make a temporary directory");
  session->scratch = pattern;
  // Requests stored offline are replayed to the URL they were built for, so
  // on a device that outlives the run the backend comes back on its port.
  std::optional<fs::path> portFile;
  int port = 0;
  // The saved port is read only when the device directory is kept. A missing or unparsable file
  // leaves port at 0.
  if (context.options.deviceDirectory) {
    portFile = context.device->directory() / kEmbeddedPortFile;
    if (auto bytes = platform::ReadFileContents(*portFile))
      port = ParseNumber<int>(platform::StringFromData(*bytes)).value_or(0);
  }
  // A bundle without a key of its own still gets a working S3 store: one
  // made for the run, which only this process knows.
  session->fileCredentialKey = ids->fileCredentialKey.empty()
                                   ? platform::HexEncode(platform::RandomBytes(24))
                                   : ids->fileCredentialKey;
  cloud::FileServiceOptions files{.directory = (session->scratch / "files").string(),
                                  .credentialKey = session->fileCredentialKey};
  if (s3) {
    files.s3AccessKey = s3->accessKey;
    files.s3SecretKey = s3->secretKey;
  }
  // Tries the saved port first and then 0. For example, a saved 5123 that is busy falls through to
  // 0. Only a failure on the 0 attempt is returned; with no saved port, 0 is tried twice.
  for (int attempt : {port, 0}) {
    auto opened = cloud::CloudServer::Open({.dbPath = (session->scratch / "cloud.sqlite").string(),
                                            .port = attempt,
                                            .appId = ids->applicationId,
                                            .clientKey = ids->clientKey,
                                            .keepAliveSeconds = 1,
                                            .files = files});
    platform::Status started = opened.ok() ? (*opened)->start() : platform::Status(opened.error());
    if (started.ok()) {
      session->server = std::move(*opened);
      break;
    }
    if (attempt == 0)
      return CliError("embedded cloud backend: " + started.error().localizedDescription());
  }
  // The port file is rewritten, with mode 0600, only when the port differs from the one read, so
  // an unchanged port leaves the file alone.
  if (portFile && session->server->port() != port) {
    auto written = platform::WriteFileAtomically(
        *portFile, platform::DataFromString(std::to_string(session->server->port())), 0600);
    if (!written.ok()) return CliError("embedded cloud backend: " + written.error().localizedDescription());
  }
  session->origin = session->server->origin();
  session->blockStoreOrigin = session->origin;
  session->s3BucketOrigin = s3 ? s3->bucketOrigin : session->origin + "/s3/avos-cloud";
  return Connect(context, session, *ids);
}

Status StartEmbeddedCloud(RunContext& context) { return StartEmbedded(context, std::nullopt); }

Status StartEmbeddedCloudWithS3Store(RunContext& context, const S3StoreAccess& s3) {
  return StartEmbedded(context, s3);
}

Status ConnectCloudURL(RunContext& context) {
  const auto& cloud = context.options.cloud;
  if (cloud == "none" || cloud == "embedded") return Status::OK();
  auto ids = ReadAppIdentifiers(context);
  if (!ids) return ids.error();
  auto session = std::make_shared<CloudSession>();
  session->origin = cloud;
  while (session->origin.ends_with("/")) session->origin.pop_back();
  // The stores of `orvik cloud serve`: its root and its own bucket.
  session->blockStoreOrigin = session->origin;
  session->s3BucketOrigin = session->origin + "/s3/avos-cloud";
  session->fileCredentialKey = ids->fileCredentialKey;
  return Connect(context, session, *ids);
}

void AddCloudCommands(CommandRegistry& registry) {
  // One command covers all five subcommands, and Rest dispatches on its first word.
  registry.add({"rest", "rest get|post|put|delete|pending ...",
                "REST through the cloud client: get PATH [PARAMS-JSON] [policy N] [maxage S]; "
                "post|put|delete PATH [JSON] [eventually]; pending",
                1, 8, Rest});
}

// A single road, run through CloudRoad so the device and client are reset afterwards.
std::vector<DemoRoad> CloudDemoRoads() {
  return {{"signed REST and an offline request on the local cloud backend", CloudRoad}};
}

}  // namespace orvik::cli
