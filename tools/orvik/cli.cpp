/*
 * Parses `orvik` arguments with CLI11 and sends the chosen subcommand to run, pasteboard list or
 * show, cloud serve or dump, or the demo. A misspelt subcommand is caught before parsing. Run
 * options are checked and normalised by CheckRunOptions before Run sees them. Run creates the
 * clock, the main run loop, an optional trace, the device, the installed app and the run's
 * services, then passes the commands to a ScriptEngine. RunScope clears the process-wide device
 * and application on every return. Exit statuses are 0, kRunFailed or kBadArguments.
 */
#include "tools/orvik/cli.h"

#include <fstream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "platform/foundation/text.h"
#include "platform/foundation/url.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"
#include "tools/orvik/cloud_commands.h"
#include "tools/orvik/command_registry.h"
#include "tools/orvik/composition.h"
#include "tools/orvik/demo.h"
#include "tools/orvik/pasteboard_inspector.h"
#include "tools/orvik/script_engine.h"
#include "tools/orvik/trace_writer.h"

namespace orvik::cli {

namespace {

// Exit statuses: 1 when the run itself fails, 2 when the arguments are bad.
constexpr int kRunFailed = 1;
constexpr int kBadArguments = 2;

// Prints "orvik: message" on the error stream and returns the status to exit with, which is a run
// failure unless the caller says otherwise.
int Fail(Streams& s, const std::string& message, int status = kRunFailed) {
  s.err << "orvik: " << message << std::endl;
  return status;
}

bool IsWebURL(const std::string& text) {
  auto url = platform::URL::Parse(text);
  if (!url || !url->scheme() || !url->host() || url->host()->empty()) return false;
  std::string scheme = platform::ToLower(*url->scheme());
  return scheme == "http" || scheme == "https";
}

// Checks what CLI11 cannot: the URL forms and the peer list.
std::optional<std::string> CheckRunOptions(RunOptions& options, const std::string& peers) {
  // A --site value that is not a web URL must be an existing folder. It is then kept as an
  // absolute path in siteFolder and siteURL is cleared, so at most one of the two is set.
  if (options.siteURL && !IsWebURL(*options.siteURL)) {
    std::error_code ec;
    if (!std::filesystem::is_directory(*options.siteURL, ec))
      return "--site: \"" + *options.siteURL + "\" is neither an http or https URL nor a folder";
    options.siteFolder = std::filesystem::absolute(*options.siteURL, ec);
    options.siteURL.reset();
  }
  if (options.cloud != "none" && options.cloud != "embedded" && !IsWebURL(options.cloud))
    return "--cloud: expected embedded, none or an http(s) URL, not \"" + options.cloud + "\"";
  // The peer list is split at commas. getline yields no empty token after a trailing comma, so
  // "wechat,qq," reaches the loop only as wechat and qq, and the check after the loop catches the
  // trailing comma. "wechat,,qq" fails inside the loop. Repeats are dropped while first-seen order
  // is kept, so "qq,qq" gives {qq}. An empty list passes.
  std::stringstream list(peers);
  std::string name;
  while (std::getline(list, name, ',')) {
    if (name.empty()) return "--peers: an empty name in \"" + peers + "\"";
    if (std::find(kKnownPeers.begin(), kKnownPeers.end(), name) == kKnownPeers.end())
      return "--peers: unknown peer app \"" + name + "\" (expected wechat, qq or weibo)";
    if (std::find(options.peers.begin(), options.peers.end(), name) == options.peers.end())
      options.peers.push_back(name);
  }
  if (!peers.empty() && peers.back() == ',') return "--peers: an empty name in \"" + peers + "\"";
  return std::nullopt;
}

// Puts the process back as it was when a run ends, whatever way it ends.
struct RunScope {
  RunContext& context;
  std::unique_ptr<TraceWriter> trace;
  ~RunScope() {
    platform::Application::setShared(nullptr);
    platform::Device::setCurrent(nullptr);
    context.services.clear();
    context.application.reset();
    if (trace) trace->detach();
  }
};

}  // namespace

int Run(const RunOptions& options, Streams streams) {
  RunContext context(streams.out, streams.err);
  context.options = options;

  // Where the commands come from decides the default clock: a script wants
  // reproducible device time, a person at the prompt the real one.
  std::ifstream scriptFile;
  std::istream* script = &streams.in;
  bool prompt = false;
  // "-" reads standard input as a script, with no prompt. A prompt is offered only when --script
  // is absent and the input is interactive.
  if (options.script && *options.script != "-") {
    scriptFile.open(*options.script);
    if (!scriptFile) return Fail(streams, "cannot read the script " + *options.script);
    script = &scriptFile;
  } else if (!options.script) {
    prompt = streams.interactive;
  }
  // An explicit --clock wins. Otherwise the prompt gets the system clock and scripts get the
  // manual one.
  context.clockKind = options.clock.value_or(prompt ? ClockKind::kSystem : ClockKind::kManual);
  // The make_shared of ManualClock is converted to the base pointer so that both arms of the
  // conditional have one type.
  context.clock = context.clockKind == ClockKind::kManual
                      ? std::shared_ptr<platform::Clock>(std::make_shared<platform::ManualClock>())
                      : std::make_shared<platform::SystemClock>();
  // Device time and the main run loop get this clock before the device, the app or any service is
  // created.
  platform::SetDeviceClock(context.clock);
  platform::RunLoop::ResetMain(context.clock);

  RunScope scope{context, nullptr};
  if (options.tracePath) {
    auto writer = TraceWriter::Open(*options.tracePath);
    if (!writer) return Fail(streams, writer.error().localizedDescription());
    scope.trace = std::move(*writer);
    scope.trace->attach();
  }

  // Without --device a temporary device is made. Either way, a failure exits with status 1 before
  // any app is installed.
  auto device = options.deviceDirectory ? platform::Device::Open(*options.deviceDirectory)
                                        : platform::Device::CreateTemporary();
  if (!device) return Fail(streams, "device: " + device.error().localizedDescription());
  context.device = *device;
  platform::Device::setCurrent(context.device);

  auto installed = context.device->installApp(options.appDirectory);
  if (!installed) return Fail(streams, "--app: " + installed.error().localizedDescription());
  context.application = std::make_shared<platform::Application>(context.device, *installed);
  platform::Application::setShared(context.application);

  // Starting the services runs the web services first, then the requested peers, then the embedded
  // backend. Only after that is the cloud client connected, and the first failure ends the run.
  context.starters = DefaultServiceStarters();
  if (auto started = context.starters.start(context); !started.ok())
    return Fail(streams, started.error().localizedDescription());
  if (auto connected = ConnectCloudURL(context); !connected.ok())
    return Fail(streams, connected.error().localizedDescription());

  CommandRegistry commands = DefaultCommands();
  ScriptEngine engine(commands, context);
  if (prompt)
    streams.out << "Type launch to start " << context.application->bundleIdentifier()
                << ", wait, then show; help lists every command, quit ends the run." << std::endl;
  // The engine's status becomes the exit status. Settling the run loop afterwards lets pending
  // work finish before RunScope tears the run down.
  int status = prompt ? engine.runInteractive(*script, streams.out) : engine.runScript(*script);
  platform::RunLoop::main().settle(0);
  return status;
}

// The error_code form makes a missing path a plain failure with status 1 rather than an exception.
// The pasteboards are read from the device's "pasteboards" folder.
int PasteboardList(const std::filesystem::path& device, bool json, Streams streams) {
  std::error_code ec;
  if (!std::filesystem::is_directory(device, ec))
    return Fail(streams, "--device: " + device.string() + " is not a device directory");
  PasteboardInspector inspector(device / "pasteboards");
  if (json)
    streams.out << DumpJson(inspector.listJson()) << "\n";
  else
    inspector.printList(streams.out);
  return 0;
}

int PasteboardShow(const std::filesystem::path& device, const std::string& name, bool json,
                   Streams streams) {
  std::error_code ec;
  if (!std::filesystem::is_directory(device, ec))
    return Fail(streams, "--device: " + device.string() + " is not a device directory");
  PasteboardInspector inspector(device / "pasteboards");
  if (!json) {
    std::ostringstream text;  // nothing is printed for a pasteboard that fails
    auto shown = inspector.printShow(name, text);
    if (!shown.ok()) return Fail(streams, shown.error().localizedDescription());
    streams.out << text.str();
    return 0;
  }
  // The JSON form fails the same way as the text form, with nothing written to the output stream.
  auto shown = inspector.showJson(name);
  if (!shown) return Fail(streams, shown.error().localizedDescription());
  streams.out << DumpJson(*shown, 2) << "\n";
  return 0;
}

int Main(int argc, const char* const* argv, Streams streams) {
  CLI::App app{"Runs the Orvik app on a simulated phone."};
  app.name("orvik");
  // Exactly one top-level subcommand must be given.
  app.require_subcommand(1);

  RunOptions run;
  // The options are parsed into plain strings and copied into RunOptions only when given, checked
  // through each option's pointer. An absent --cloud therefore keeps the "embedded" default
  // instead of becoming an empty string.
  std::string appDir, deviceDir, site, cloud, peers, script, trace, clock;
  auto* runCmd = app.add_subcommand("run", "run the app on a simulated device, driven by a script "
                                           "or at a prompt");
  auto* appOpt = runCmd->add_option(
      "--app", appDir, "the app bundle directory (with Info.plist; default: the example app)");
  auto* deviceOpt = runCmd->add_option("--device", deviceDir,
                                       "the device directory (created when missing; a temporary "
                                       "one when not given)");
  auto* siteOpt = runCmd->add_option("--site", site,
                                     "the site the app shows instead of its own: a URL, or a "
                                     "folder served on loopback");
  auto* cloudOpt = runCmd->add_option("--cloud", cloud,
                                      "the cloud backend: URL, embedded (the default: one started "
                                      "for the run) or none");
  auto* peersOpt = runCmd->add_option("--peers", peers, "peer apps to install: wechat,qq,weibo");
  auto* scriptOpt = runCmd->add_option("--script", script,
                                       "commands from FILE, or - for standard input (default: a "
                                       "prompt at a terminal, else standard input)");
  auto* traceOpt = runCmd->add_option("--trace", trace, "write every event as a JSON line to FILE");
  auto* clockOpt = runCmd->add_option("--clock", clock,
                                      "device time: manual (default for scripts) or system "
                                      "(default at the prompt)")
                       ->check(CLI::IsMember({"manual", "system"}));

  std::string pbDevice, pbName;
  bool pbJson = false;
  auto* pbCmd = app.add_subcommand("pasteboard", "inspect a device's pasteboards");
  pbCmd->require_subcommand(1);
  auto* pbList = pbCmd->add_subcommand("list", "list the pasteboards");
  // list and show share pbDevice and pbJson, which works because only one of the two subcommands
  // runs.
  pbList->add_option("--device", pbDevice, "the device directory")->required();
  pbList->add_flag("--json", pbJson, "print JSON");
  auto* pbShow = pbCmd->add_subcommand("show", "decode a pasteboard's items");
  pbShow->add_option("name", pbName, "the pasteboard's name")->required();
  pbShow->add_option("--device", pbDevice, "the device directory")->required();
  pbShow->add_flag("--json", pbJson, "print JSON");

  std::string keep;
  auto* demoCmd = app.add_subcommand("demo", "run the app's main roads on the example app");
  auto* keepOpt = demoCmd->add_option("--keep", keep, "keep the demo's device in this directory");

  CloudServeOptions serve;
  std::string dumpDb, dumpClass;
  auto* cloudCmd = app.add_subcommand("cloud", "the local cloud backend");
  cloudCmd->require_subcommand(1);
  auto* serveCmd = cloudCmd->add_subcommand("serve", "serve the cloud REST interface on loopback "
                                                     "until interrupted");
  serveCmd->add_option("--db", serve.dbPath, "the SQLite database (default: in memory)");
  serveCmd->add_option("--listen", serve.listen, "HOST:PORT on loopback (default: a free port)");
  serveCmd->add_option("--app-id", serve.appId, "the application id requests must carry")
      ->required();
  // Secrets are settings: the environment keeps them out of process lists.
  serveCmd->add_option("--client-key", serve.clientKey, "the key signatures are checked against")
      ->envname("ORVIK_CLOUD_CLIENT_KEY")
      ->required();
  serveCmd->add_option("--admin-token", serve.adminToken, "enables the fault switches (/__admin)")
      ->envname("ORVIK_CLOUD_ADMIN_TOKEN");
  serveCmd->add_option("--files", serve.filesDirectory,
                       "keep uploaded files in DIR (default: a temporary folder removed at the end)")
      ->type_name("DIR");
  serveCmd->add_option("--file-credential-key", serve.fileCredentialKey,
                       "the key the S3 credentials travel under to the app (its "
                       "AVOSCloudFileCredentialKey; without it no S3 uploads)")
      ->envname("ORVIK_CLOUD_FILE_CREDENTIAL_KEY");
  serveCmd->add_option("--s3-access-key", serve.s3AccessKey,
                       "the S3 store's access key (default: a random one)")
      ->envname("ORVIK_CLOUD_S3_ACCESS_KEY");
  serveCmd->add_option("--s3-secret-key", serve.s3SecretKey,
                       "the S3 store's secret key (default: a random one)")
      ->envname("ORVIK_CLOUD_S3_SECRET_KEY");
  // Off by default: scripts run on a manual clock, and requests stored
  // offline are replayed with the signature they were made with.
  serveCmd->add_option("--signature-window", serve.signatureWindowSeconds,
                       "refuse signatures more than SECONDS from the server's time (default: off)")
      ->type_name("SECONDS")
      ->check(CLI::Range(int64_t{1}, int64_t{366} * 24 * 3600));
  // The optional positional class narrows the dump, and it is passed on only when given.
  auto* dumpCmd = cloudCmd->add_subcommand("dump", "print a backend database's objects as JSON");
  dumpCmd->add_option("--db", dumpDb, "the SQLite database")->required();
  auto* dumpClassOpt = dumpCmd->add_option("class", dumpClass, "only this class");

  // CLI11 reports a misspelt subcommand as a missing one; name it instead.
  bool known = argc < 2 || argv[1][0] == '-';
  // An absent first argument, or one starting with '-' such as --help, is left to CLI11. Otherwise
  // argv[1] must match a subcommand's name exactly, so "rn" exits with status 2 and names "rn".
  for (const auto* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    known = known || sub->get_name() == argv[1];
  if (!known)
    return Fail(streams,
                "unknown command \"" + std::string(argv[1]) +
                    "\" (expected run, pasteboard, demo or cloud; see orvik --help)",
                kBadArguments);
  // CLI11 reports --help as a ParseError with exit code 0, which app.exit prints. Every other
  // parse error becomes one line and status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e, streams.out, streams.err);
    return Fail(streams, std::string(e.what()) + " (see orvik --help)", kBadArguments);
  }

  if (*runCmd) {
    // Without --app the example app under ExamplesDirectory() is run.
    run.appDirectory = *appOpt ? std::filesystem::path(appDir) : ExamplesDirectory() / "app";
    if (*deviceOpt) run.deviceDirectory = deviceDir;
    if (*siteOpt) run.siteURL = site;
    if (*cloudOpt) run.cloud = cloud;
    if (*scriptOpt) run.script = script;
    if (*traceOpt) run.tracePath = trace;
    if (*clockOpt) run.clock = clock == "system" ? ClockKind::kSystem : ClockKind::kManual;
    // Without --peers an empty list is checked, which leaves options.peers empty.
    if (auto bad = CheckRunOptions(run, *peersOpt ? peers : ""))
      return Fail(streams, *bad, kBadArguments);
    return Run(run, streams);
  }
  if (*pbList) return PasteboardList(pbDevice, pbJson, streams);
  if (*pbShow) return PasteboardShow(pbDevice, pbName, pbJson, streams);
  if (*serveCmd) return CloudServe(serve, streams);
  if (*dumpCmd)
    return CloudDump(dumpDb, *dumpClassOpt ? std::optional<std::string>(dumpClass) : std::nullopt,
                     streams);
  // The demo gets its own fresh service starters and keeps its device only when --keep is given.
  if (*demoCmd)
    return Demo(*keepOpt ? std::optional<std::filesystem::path>(keep) : std::nullopt, DemoRoads(),
                DefaultServiceStarters(), streams);
  return Fail(streams, "nothing to do (see orvik --help)", kBadArguments);
}

}  // namespace orvik::cli
