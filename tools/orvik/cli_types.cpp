/*
 * Shared helpers of the command line. They build its error lines, locate the example app and the
 * site beside a bundle, and end a run's services in a fixed order. They also start the requested
 * services with a named error for any this build cannot start, keep the `show json` reporters in
 * insertion order with replacement by key, and print and filter what a demo road saw.
 */
#include "tools/orvik/cli_types.h"

#include <cstdlib>

namespace orvik::cli {

platform::Error CliError(const std::string& message) {
  return platform::Error::WithMessage("orvik", 1, message);
}

// A failure is rewrapped with a prefix, so "launch" and "connection refused" become "launch:
// connection refused". The original error's domain and code are not kept.
platform::Status WithReason(const std::string& what, platform::Status status) {
  if (status.ok()) return status;
  return CliError(what + ": " + status.error().localizedDescription());
}

namespace {

// A folder counts as holding the example app only when app/Info.plist is a regular file in it.
bool HoldsExampleApp(const std::filesystem::path& examples) {
  std::error_code ec;
  return std::filesystem::is_regular_file(examples / "app" / "Info.plist", ec);
}

}  // namespace

// A non-empty ORVIK_EXAMPLES_DIR is returned without checking its contents. The built-in path is
// used when it holds the app. Otherwise the search climbs from the executable's resolved path, so
// /opt/orvik/bin/orvik tries /opt/orvik/bin/examples, then /opt/orvik/examples and so on up to
// /examples. The loop stops at the root, whose parent is itself. When nothing matches, the
// built-in path is returned anyway.
std::filesystem::path ExamplesDirectory() {
  if (const char* env = std::getenv("ORVIK_EXAMPLES_DIR"); env && *env) return env;
  std::filesystem::path built = ORVIK_EXAMPLES_DIR;
  if (HoldsExampleApp(built)) return built;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec)
    for (auto dir = self.parent_path(); !dir.empty(); dir = dir.parent_path()) {
      if (HoldsExampleApp(dir / "examples")) return dir / "examples";
      if (dir == dir.parent_path()) break;
    }
  return built;
}

std::optional<std::filesystem::path> SiteBesideBundle(const std::filesystem::path& bundle) {
  std::error_code ec;
  // weakly_canonical resolves the bundle path even when its last parts do not exist yet.
  auto resolved = std::filesystem::weakly_canonical(bundle, ec);
  if (ec || !resolved.has_parent_path()) return std::nullopt;
  // A path that ends with a separator names the bundle itself.
  if (!resolved.has_filename()) resolved = resolved.parent_path();
  auto site = resolved.parent_path() / "site";
  if (!std::filesystem::is_directory(site, ec)) return std::nullopt;
  return site;
}

// Every step resets or empties a member, so a second call, as from the destructor after RunScope,
// does nothing more. pagePainterAsked is reset so that a later first picture asks again.
void RunServices::clear() {
  // The app's process ends while its site and cloud backend still answer;
  // the peers go last, as they only answer what the app sent them.
  object.reset();
  pagePainter.reset();
  pagePainterAsked = false;
  app.reset();
  site.reset();
  tencentWeb.reset();
  weiboWeb.reset();
  tencentStats.reset();
  cloud.reset();
  peers.clear();
}

platform::Status ServiceStarters::startWebServices(RunContext& context) const {
  return webServices ? webServices(context) : platform::Status::OK();
}

// Peers start in options.peers order, which CheckRunOptions builds without repeats, and the first
// failure stops the rest. A cloud URL or "none" starts nothing here.
platform::Status ServiceStarters::start(RunContext& context) const {
  if (auto started = startWebServices(context); !started.ok()) return started;
  for (const auto& name : context.options.peers) {
    auto it = peers.find(name);
    if (it == peers.end())
      return CliError("the simulated " + name + " app is not available in this build");
    if (auto started = it->second(context); !started.ok()) return started;
  }
  if (context.options.cloud == "embedded") {
    if (!embeddedCloud)
      return CliError("the embedded cloud backend is not available in this build");
    if (auto started = embeddedCloud(context); !started.ok()) return started;
  }
  return platform::Status::OK();
}

// An existing key is replaced where it stands, keeping its place in `show json`. A new key is
// appended at the end.
void RunContext::setStateReporter(const std::string& key, StateReporter reporter) {
  for (auto& [k, r] : reporters_) {
    if (k == key) {
      r = std::move(reporter);
      return;
    }
  }
  reporters_.emplace_back(key, std::move(reporter));
}

// Lines of a road are indented four spaces.
void DemoContext::say(const std::string& line) { run.out() << "    " << line << "\n"; }

// A `from` at or past the end gives an empty list.
std::vector<platform::TraceEvent> DemoContext::eventsSince(size_t from,
                                                           const std::string& kind) const {
  std::vector<platform::TraceEvent> out;
  for (size_t i = from; i < events.size(); ++i)
    if (events[i].event == kind) out.push_back(events[i]);
  return out;
}

}  // namespace orvik::cli
