/*
 * Drives the app's realtime sessions from a script. The im command routes the realtime client to
 * the run's cloud backend, then opens a session per peer, sends, watches and closes. One
 * ImConsole, taken from the app's context, is the delegate of every session. It also holds the
 * open sessions by peer id and the last error, so open, the later commands and the demo road all
 * share that state. Each command lets the main run loop settle before returning, so the delegate's
 * lines and trace callbacks have happened by then. The demo road counts those traced callbacks by
 * name to check each stage, and ImRoad ends the app and the backend whatever the outcome.
 */
#include "tools/orvik/im_commands.h"

#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include "cloud/av_os_cloud.h"
#include "cloud/realtime/av_session.h"
#include "platform/device/app_context.h"
#include "platform/device/device.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"
#include "platform/ui/application_main.h"
#include "tools/orvik/app_commands.h"
#include "tools/orvik/app_process.h"
#include "tools/orvik/cloud_commands.h"
#include "tools/orvik/script_engine.h"

namespace orvik::cli {

using platform::Status;
using Args = std::vector<std::string>;

namespace {

// Prints and traces what a session tells its delegate. Lives in the app's
// context, so it ends with the app's process like the sessions it hears.
class ImConsole : public AVSessionDelegate {
 public:
  // Set again by each command through Console, so lines go to the stream of the context running
  // that command; while it is null, lines are not printed but the trace events are still emitted.
  void setOutput(std::ostream* out) { out_ = out; }

  void sessionOpened(AVSession& s) override { say(s, "opened", "sessionOpened:"); }
  void sessionPaused(AVSession& s) override { say(s, "paused (connection lost)", "sessionPaused:"); }
  void sessionResumed(AVSession& s) override { say(s, "resumed", "sessionResumed:"); }
  // The peers are joined with ", ", so three peers give "online: a, b, c"; an empty list prints
  // just "online: " or "offline: ".
  void session_didReceiveStatus_peerIds(AVSession& s, AVPeerStatus status,
                                        const std::vector<std::string>& peers) override {
    std::string list;
    for (const auto& p : peers) list += (list.empty() ? "" : ", ") + p;
    say(s, (status == AVPeerStatus::kOnline ? "online: " : "offline: ") + list,
        "session:didReceiveStatus:peerIds:");
  }
  // A message sent while this peer was offline is printed with a note and traced with offline
  // true.
  void session_didReceiveMessage(AVSession& s, const AVMessage& m) override {
    say(s, "received from " + m.fromPeerId + ": " + m.payload + (m.offline ? " (sent while offline)" : ""),
        "session:didReceiveMessage:", {{"from", m.fromPeerId}, {"message", m.payload}, {"offline", m.offline}});
  }
  void session_messageSendFinished(AVSession& s, const AVMessage& m) override {
    say(s, "sent to " + m.toPeerId + ": " + m.payload + " (acked)", "session:messageSendFinished:",
        {{"to", m.toPeerId}, {"message", m.payload}});
  }
  void session_messageSendFailed_error(AVSession& s, const AVMessage& m, const platform::Error& e) override {
    say(s, "not sent to " + m.toPeerId + ": " + m.payload + " (" + Reason(e) + ")",
        "session:messageSendFailed:error:", {{"to", m.toPeerId}, {"message", m.payload}});
  }
  // Kept so im open can name why a session did not open; open clears it before each attempt.
  void session_didReceiveError(AVSession& s, const platform::Error& e) override {
    lastError = Reason(e);
    say(s, "error: " + Reason(e), "session:didReceiveError:", {{"error", Reason(e)}});
  }

  // Open sessions keyed by the peer id given to im open; holding the shared pointers keeps each
  // session alive between commands until close erases it.
  std::map<std::string, std::shared_ptr<AVSession>> sessions;
  std::optional<std::string> lastError;

 private:
  // Prefers the error's "reason" entry and falls back to its localized description when that entry
  // yields no text.
  static std::string Reason(const platform::Error& e) {
    return e.userInfo().get("reason").toString().value_or(e.localizedDescription());
  }

  // Each callback prints a line when an output is set and always emits one "callback" trace event,
  // adding name and peerId to any fields given; the demo road counts these events by name. A
  // session with an empty peer id shows as "(no peer)".
  void say(AVSession& s, const std::string& line, const char* callback, platform::Dictionary fields = {}) {
    std::string peer = s.peerId().empty() ? "(no peer)" : s.peerId();
    if (out_) *out_ << "im " << peer << ": " << line << "\n";
    fields.set("name", callback);
    fields.set("peerId", peer);
    platform::Trace::shared().emit("callback", std::move(fields));
  }

  std::ostream* out_ = nullptr;
};

// Fetches the app context's ImConsole and points its output at this run's stream before the
// command uses it.
std::shared_ptr<ImConsole> Console(RunContext& ctx) {
  auto console = platform::AppContext::Current()->get<ImConsole>();
  console->setOutput(&ctx.out());
  return console;
}

// The run's backend is also the router: the realtime client asks it for a
// server.
Status UseRunRouter(RunContext& ctx) {
  // With no backend in the run the command stops before any session is made. The router entry is
  // replaced in a copy of the module map and written back, so other modules keep their servers.
  auto origin = CloudOrigin(ctx);
  if (!origin) return CliError("im: no cloud backend in this run (start it with --cloud embedded or --cloud URL)");
  auto servers = AVOSCloud::moduleServers();
  servers[AVWebSocketWrapper::kRouterModule] = *origin;
  AVOSCloud::setModuleServers(servers);
  return Status::OK();
}

// What a command set going settles without moving device time further than
// the connection itself needs (a reconnection's wait).
void Settle() { platform::RunLoop::main().settle(); }

// args[0] is always present because the registry gives im at least one argument; every command but
// open needs a session opened earlier.
Status Im(RunContext& ctx, const Args& args) {
  if (!ctx.application) return CliError("im: no app is running (launch first)");
  const std::string& what = args[0];
  auto console = Console(ctx);
  if (what == "open") {
    if (args.size() < 2) return CliError("usage: im open PEER [WATCHED...]");
    if (auto s = UseRunRouter(ctx); !s.ok()) return s;
    // A second open of the same peer is refused, so a map entry is never overwritten by a new
    // session.
    if (console->sessions.contains(args[1])) return CliError("im open: " + args[1] + " is open already");
    auto session = std::make_shared<AVSession>();
    session->setSessionDelegate(console);
    // Cleared so an error left over from an earlier session cannot become this open's reason.
    console->lastError.reset();
    session->openWithPeerId_watchedPeerIds(args[1], Args(args.begin() + 2, args.end()));
    Settle();
    // A session that cannot open (a peer id it refuses) stops the script
    // with its reason; one that waits for its connection is open already.
    if (!session->isOpen()) return CliError("im open: " + console->lastError.value_or("the session did not open"));
    // Stored only once the session is open, so a failed open leaves no entry.
    console->sessions[args[1]] = session;
    return Status::OK();
  }
  if (console->sessions.empty()) return CliError("im " + what + ": no session (im open PEER first)");
  // The session commands speak for the peer opened last unless told "as PEER".
  auto session = console->sessions.rbegin()->second;
  Args rest(args.begin() + 1, args.end());
  // A trailing "as PEER" pair picks the session and is cut off: "send bob hi as alice" leaves rest
  // as {bob, hi} on alice's session.
  if (rest.size() >= 2 && rest[rest.size() - 2] == "as") {
    auto it = console->sessions.find(rest.back());
    if (it == console->sessions.end()) return CliError("im " + what + ": no session of " + rest.back());
    session = it->second;
    rest.resize(rest.size() - 2);
  }
  if (what == "send") {
    // Exactly two words send an acked message, three ending in "transient" a transient one; any
    // other count is a usage error.
    bool transient = rest.size() == 3 && rest[2] == "transient";
    if (rest.size() != 2 && !transient) return CliError("usage: im send TO TEXT [transient] [as PEER]");
    session->sendMessage_transient_requestReceipt(
        AVMessage::messageForPeerWithSession_toPeerId_payload(session->peerId(), rest[0], rest[1]), transient,
        false);
  } else if (what == "watch") {
    if (rest.empty()) return CliError("usage: im watch PEER... [as PEER]");
    // Captures the peer id by value, so the printed line keeps its name even if the session is
    // closed before the answer comes.
    session->watchPeerIds_callback(rest, [&ctx, peer = session->peerId()](bool ok, const std::optional<platform::Error>&) {
      ctx.out() << "im " << peer << ": " << (ok ? "watching" : "watch failed") << "\n";
    });
  } else if (what == "close") {
    if (!rest.empty()) return CliError("usage: im close [as PEER]");
    session->close();
    // Erased by the session's own peer id, the key im open stored it under.
    console->sessions.erase(session->peerId());
  } else {
    return CliError("usage: im open PEER [WATCHED...]|send TO TEXT [transient]|watch PEER...|close");
  }
  Settle();
  return Status::OK();
}

// --- the demo's road ----------------------------------------------------------------

Status ImRoadSteps(DemoContext& demo) {
  // Starts an embedded backend only if the run has none, and ends any running app first, so the
  // road begins with a new launch.
  auto& run = demo.run;
  if (!run.services.cloud) {
    if (auto s = StartEmbeddedCloud(run); !s.ok()) return s;
  }
  if (platform::LaunchedApplicationDelegate()) {
    EndApp(run);
    EndAppProcess(run);
  }
  if (auto s = LaunchApp(run); !s.ok()) return s;
  Settle();
  // Only events after this index are counted, so earlier events of the run do not inflate the
  // tallies.
  const size_t from = demo.events.size();
  // alice opens watching bob, then bob opens; each then sends one message to the other through its
  // own session.
  for (const Args& command : std::vector<Args>{{"open", "alice", "bob"},
                                               {"open", "bob"},
                                               {"send", "bob", "hello bob", "as", "alice"},
                                               {"send", "alice", "hello alice", "as", "bob"}}) {
    if (auto s = Im(run, command); !s.ok()) return s;
  }
  auto callbacks = [&](const std::string& name) {
    int n = 0;
    for (const auto& e : demo.eventsSince(from, "callback")) n += e.fields.get("name").toString() == name;
    return n;
  };
  // Two deliveries and two acks: one of each per direction.
  if (callbacks("session:didReceiveMessage:") != 2 || callbacks("session:messageSendFinished:") != 2)
    return CliError("the two peers did not exchange their messages with acks");
  demo.say("alice and bob opened sessions through the router, each sent a direct message and got the server's ack");

  // The connection drops (the network goes), the sessions pause, and the
  // connection comes back by itself once the network does.
  if (auto s = run.device->setNetworkState(platform::NetworkState::kOff); !s.ok()) return s;
  Settle();
  if (auto s = run.device->setNetworkState(platform::NetworkState::kWifi); !s.ok()) return s;
  Settle();
  // After the network returns, both sessions must have paused and resumed once each, and alice's
  // third message must reach bob, taking the received count from 2 to 3.
  if (auto s = Im(run, {"send", "bob", "still there?", "as", "alice"}); !s.ok()) return s;
  if (callbacks("sessionPaused:") != 2 || callbacks("sessionResumed:") != 2 ||
      callbacks("session:didReceiveMessage:") != 3)
    return CliError("the sessions did not survive the dropped connection");
  demo.say("the connection dropped with the network; both sessions paused, resumed on their own, and "
           "the next message arrived");
  return Status::OK();
}

// Cleans up whether the steps failed or not: the app and its process end, pending work settles,
// and the run's backend is dropped, so later roads start with no cloud; the steps' status is
// returned as it was.
Status ImRoad(DemoContext& demo) {
  Status status = ImRoadSteps(demo);
  EndApp(demo.run);
  EndAppProcess(demo.run);
  platform::RunLoop::main().settle(0);
  demo.run.services.cloud.reset();
  return status;
}

}  // namespace

// Takes one to six arguments; the longest form is send TO TEXT transient as PEER.
void AddImCommands(CommandRegistry& registry) {
  registry.add({"im", "im open PEER [WATCHED...]|send TO TEXT [transient]|watch PEER...|close [as PEER]",
                "realtime messages through the run's cloud backend: open a peer's session (watching "
                "others), send a direct message (acked unless transient), watch peers, close; the "
                "session's events print as \"im PEER: ...\" lines and trace as callbacks",
                1, 6, Im});
}

std::vector<DemoRoad> ImDemoRoads() {
  return {{"realtime direct messages between two peers, surviving a dropped connection", ImRoad}};
}

}  // namespace orvik::cli
