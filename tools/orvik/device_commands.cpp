/*
 * Implements the device's script commands and the device state report. The registry's minArgs and
 * maxArgs bound the argument count before a handler runs, so handlers read args[0] without
 * checking for empty input. The handlers act on the run's device and the main run loop.
 * DeviceStateJson and PrintDeviceState report the same core state as JSON and as aligned text;
 * only the JSON form adds the context's state reporters.
 */
#include "tools/orvik/device_commands.h"

#include <charconv>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "platform/device/pasteboard.h"
#include "platform/foundation/url.h"
#include "platform/runtime/run_loop.h"
#include "tools/orvik/pasteboard_inspector.h"
#include "tools/orvik/script_engine.h"

namespace orvik::cli {

using platform::Status;
using Args = std::vector<std::string>;

namespace {

platform::Device& DeviceOf(RunContext& ctx) { return *ctx.device; }

// Accepts only a whole, finite, non-negative decimal. from_chars must consume every character, so
// "1.5" gives 1.5, while "1.5s", "-1", "inf" and "" give nothing.
std::optional<double> ParseSeconds(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
    return std::nullopt;
  return value;
}

// Formats with three fixed decimals, e.g. 12.5 becomes "12.500".
std::string Seconds(double t) {
  std::ostringstream os;
  os << std::fixed << std::setprecision(3) << t;
  return os.str();
}

Status Advance(RunContext& ctx, const Args& args) {
  auto seconds = ParseSeconds(args[0]);
  if (!seconds)
    return CliError("advance: \"" + args[0] + "\" is not a number of seconds (0 or more)");
  // Moves device time forward by the parsed amount through the main run loop; "0" is accepted.
  platform::RunLoop::main().runFor(*seconds);
  (void)ctx;
  return Status::OK();
}

Status Wait(RunContext&, const Args&) {
  // settle(0) runs what is due now without moving the clock, which is the difference from `advance
  // 0` the help text describes.
  platform::RunLoop::main().settle(0);
  return Status::OK();
}

Status Network(RunContext& ctx, const Args& args) {
  auto state = platform::ParseNetworkState(args[0]);
  if (!state) return CliError("network: expected wifi, cellular or off, not \"" + args[0] + "\"");
  return DeviceOf(ctx).setNetworkState(*state);
}

Status Open(RunContext& ctx, const Args& args) {
  auto& device = DeviceOf(ctx);
  // After a successful open, the app is looked up again by the URL's scheme. A URL with no
  // parsable scheme is looked up under an empty scheme and prints "?" when no app matches.
  if (device.openURL(args[0], platform::kShellBundleIdentifier)) {
    auto parsed = platform::URL::Parse(args[0]);
    auto app = device.appForURLScheme(parsed && parsed->scheme() ? *parsed->scheme() : "");
    ctx.out() << "opened in " << (app ? app->bundleIdentifier() : "?") << "\n";
  } else {
    ctx.out() << "no app opens " << args[0] << "\n";
  }
  return Status::OK();
}

Status Show(RunContext& ctx, const Args& args) {
  if (args.empty()) {
    PrintDeviceState(ctx, ctx.out());
    return Status::OK();
  }
  if (args[0] != "json") return CliError("usage: show [json]");
  ctx.out() << DumpJson(DeviceStateJson(ctx)) << "\n";
  return Status::OK();
}

Status PasteboardCommand(RunContext& ctx, const Args& args) {
  PasteboardInspector inspector(DeviceOf(ctx).pasteboardDirectory());
  // A trailing "json" is a flag and not counted as a word. So "pasteboard list json" lists as
  // JSON, "pasteboard show json" is a usage error, and a pasteboard named json can only be shown
  // with "show json json".
  bool json = args.back() == "json";
  size_t words = args.size() - (json ? 1 : 0);
  if (args[0] == "list" && words == 1) {
    if (json)
      ctx.out() << DumpJson(inspector.listJson()) << "\n";
    else
      inspector.printList(ctx.out());
    return Status::OK();
  }
  if (args[0] == "show" && words == 2) {
    // The text form returns printShow's own status; the JSON form prints the decoded object on one
    // line.
    if (!json) return inspector.printShow(args[1], ctx.out());
    auto shown = inspector.showJson(args[1]);
    if (!shown) return shown.error();
    ctx.out() << DumpJson(*shown) << "\n";
    return Status::OK();
  }
  return CliError("usage: pasteboard list [json] | pasteboard show NAME [json]");
}

Status SystemVersion(RunContext& ctx, const Args& args) {
  return DeviceOf(ctx).setSystemVersion(args[0]);
}

}  // namespace

Json DeviceStateJson(RunContext& ctx) {
  auto& device = DeviceOf(ctx);
  Json state = Json::object();
  state["clock"] = platform::RunLoop::main().now();
  state["network"] = platform::NetworkStateName(device.networkState());
  state["systemVersion"] = device.systemVersion();
  // The badge is null when the context has no application.
  state["badge"] = ctx.application ? Json(ctx.application->applicationIconBadgeNumber())
                                   : Json(nullptr);
  // Reporters are applied after the fixed keys, so one with the same key as a fixed field
  // overwrites it.
  for (const auto& [key, reporter] : ctx.stateReporters()) state[key] = reporter(ctx);
  return state;
}

void PrintDeviceState(RunContext& ctx, std::ostream& out) {
  auto& device = DeviceOf(ctx);
  double now = platform::RunLoop::main().now();
  auto screen = device.screen();
  // Each label and its padding fill 13 columns. The "installed" and "pasteboards" labels are one
  // column short because each listed item prints its own leading space.
  out << "clock        " << IsoDate(now) << " (" << Seconds(now) << ", "
      << (ctx.clockKind == ClockKind::kManual ? "manual" : "system") << ")\n";
  out << "device       " << device.model() << ", system " << device.systemVersion()
      << ", screen " << screen.width << "x" << screen.height << " @" << screen.scale << "x\n";
  out << "network      " << platform::NetworkStateName(device.networkState()) << "\n";
  if (ctx.application) {
    auto bundle = ctx.application->bundle();
    out << "app          " << ctx.application->bundleIdentifier();
    if (auto name = bundle->displayName()) out << " (" << *name << ")";
    out << ", badge " << ctx.application->applicationIconBadgeNumber() << "\n";
  }
  out << "installed   ";
  for (const auto& app : device.apps()) {
    out << " " << app->bundleIdentifier();
    auto schemes = app->urlSchemes();
    if (!schemes.empty()) {
      out << " [";
      for (size_t i = 0; i < schemes.size(); ++i) out << (i ? " " : "") << schemes[i];
      out << "]";
    }
  }
  out << "\n";
  auto names = platform::Pasteboard::Names(device.pasteboardDirectory());
  out << "pasteboards ";
  // With no pasteboards, the line reads "none" instead of staying empty.
  if (names.empty()) out << " none";
  for (const auto& n : names) out << " " << n;
  out << "\n";
  out << "directory    " << device.directory().string() << "\n";
}

void AddDeviceCommands(CommandRegistry& registry) {
  registry.add({"advance", "advance SECONDS", "run the device for SECONDS of device time", 1, 1,
                Advance});
  registry.add({"wait", "wait", "let everything due now happen (device time stands still)", 0, 0,
                Wait});
  registry.add({"network", "network wifi|cellular|off", "switch the device's network", 1, 1,
                Network});
  registry.add({"open", "open URL", "open URL as the browser does (in the app taking its scheme)",
                1, 1, Open});
  registry.add({"show", "show [json]", "print the device state (json: one JSON object)", 0, 1,
                Show});
  registry.add({"pasteboard", "pasteboard list|show NAME [json]",
                "list the pasteboards or decode one", 1, 3, PasteboardCommand});
  registry.add({"system-version", "system-version X", "set the device's system version (e.g. 7.1)",
                1, 1, SystemVersion});
}

}  // namespace orvik::cli
