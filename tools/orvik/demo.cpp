/*
 * Runs `orvik demo`: builds a run on the system clock with a device (temporary, or opened in the
 * kept folder), installs the example app and starts the web services. It then runs each road in
 * turn, reports ok or BROKEN, and counts the failures. Roads get a DemoContext holding the run,
 * the examples folder and the trace events collected by a sink that exists only for the demo's
 * duration, and they check their work against those events. The four device roads here cover
 * device state, reachability changes, URL opening and pasteboard round trips; with keep, each
 * road's key screen is saved as a numbered picture.
 */
#include "tools/orvik/demo.h"

#include <cctype>
#include <cstdio>
#include <mutex>

#include "platform/device/pasteboard.h"
#include "platform/device/reachability.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/property_list.h"
#include "platform/device/atomic_file.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/window.h"
#include "tools/orvik/pasteboard_inspector.h"
#include "tools/orvik/screen_commands.h"
#include "tools/orvik/script_engine.h"

namespace orvik::cli {

using platform::Status;
using platform::Value;

namespace {

// Wraps a failure message as a command-line error, so a road's check can return it directly.
Status Broken(const std::string& why) { return CliError(why); }

// "The menu opens" -> "the-menu-opens", for file names.
std::string Slug(const std::string& text) {
  // Lowercases letters and digits, turns each run of other characters into a single dash, drops
  // leading and trailing dashes, and falls back to "screen" when nothing is left. E.g. "A URL
  // opened in the app" gives "a-url-opened-in-the-app", and "!!" gives "screen".
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c))
      out += static_cast<char>(std::tolower(c));
    else if (!out.empty() && out.back() != '-')
      out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "screen" : out;
}

// The device as a phone starts: the defaults, and version numbers that
// compare as numbers.
Status DeviceStateRoad(DemoContext& demo) {
  auto& device = *demo.run.device;
  auto screen = device.screen();
  demo.say(device.model() + ", system " + device.systemVersion() + ", screen " +
           std::to_string(static_cast<int>(screen.width)) + "x" +
           std::to_string(static_cast<int>(screen.height)) + " points at scale " +
           std::to_string(static_cast<int>(screen.scale)));
  // The version is read as a float here, so a system version below 7.0 fails the road.
  if (device.systemVersionFloatValue() < 7.0f)
    return Broken("system " + device.systemVersion() + " reads below 7.0");
  // The current version is saved and restored before the comparison result is checked, so the
  // device is left as it was even when the check fails.
  std::string kept = device.systemVersion();
  if (auto s = device.setSystemVersion("7.0.1"); !s.ok()) return s;
  bool older = platform::CompareVersions(device.systemVersion(), "7.1") < 0;
  if (auto s = device.setSystemVersion(kept); !s.ok()) return s;
  if (!older) return Broken("7.0.1 does not compare below 7.1");
  demo.say("system 7.0.1 compares below 7.1; back to " + kept);
  return Status::OK();
}

Status NetworkRoad(DemoContext& demo) {
  auto& device = *demo.run.device;
  auto reach = platform::Reachability::reachabilityForInternetConnection(device);
  std::vector<std::string> seen;
  // The notifier records the name of each reported status. The road expects exactly one change for
  // each of the three switches in steps.
  reach->startNotifier([&seen](platform::ReachabilityStatus s) {
    seen.push_back(platform::ReachabilityStatusName(s));
  });
  const platform::NetworkState steps[] = {platform::NetworkState::kOff,
                                          platform::NetworkState::kCellular,
                                          platform::NetworkState::kWifi};
  for (auto state : steps)
    if (auto s = device.setNetworkState(state); !s.ok()) return s;
  // The notifier is stopped before the checks, so the callback that writes into the local vector
  // seen fires no more once the road returns.
  reach->stopNotifier();
  std::string line = "network off, cellular, wifi:";
  for (const auto& s : seen) line += " " + s + ";";
  demo.say(line);
  if (seen.size() != 3) return Broken("expected 3 reachability changes, saw " +
                                      std::to_string(seen.size()));
  // After the last step (wifi), the device must read as reachable.
  if (!reach->isReachable()) return Broken("wifi is on but the network reads unreachable");
  return Status::OK();
}

// A URL under one of the app's schemes reaches the app, as a share app's
// answer would; a URL nobody takes is refused.
Status OpenURLRoad(DemoContext& demo) {
  auto& app = *demo.run.application;
  auto schemes = app.installedApp()->urlSchemes();
  if (schemes.empty()) return Broken("the example app declares no URL schemes");
  std::vector<std::pair<std::string, std::string>> received;
  // The handler accepts every URL and records it with its source. It is cleared right after the
  // run loop settles, so the lambda holding a reference to the local vector is not kept.
  app.setOpenURLHandler([&received](const std::string& url, const std::string& source) {
    received.emplace_back(url, source);
    return true;
  });
  // Trace events from this index on belong to this road; eventsSince uses the mark to skip earlier
  // roads' events.
  size_t mark = demo.events.size();
  std::string url = schemes.front() + "://platformId=wechat";
  bool opened = demo.run.device->openURL(url, platform::kShellBundleIdentifier);
  // Delivery to the app goes through the main run loop, so settling lets it happen before received
  // is checked.
  platform::RunLoop::main().settle(0);
  app.setOpenURLHandler(nullptr);
  if (!opened || received.size() != 1 || received[0].first != url)
    return Broken("the app did not receive " + url);
  demo.say(url + " opened from " + received[0].second + " reached " + app.bundleIdentifier());

  // No installed app takes this URL's scheme, so openURL must return false.
  std::string nobody = "mqqapi://share/to_fri?src_type=app";
  if (demo.run.device->openURL(nobody, app.bundleIdentifier()))
    return Broken("an app without a taker opened " + nobody);
  auto opens = demo.eventsSince(mark, "open-url");
  // Both attempts must show up as "open-url" trace events. The second one's "to" field must be the
  // empty Value, because no app received it.
  if (opens.size() != 2 || opens[1].fields.get("to") != Value())
    return Broken("the trace does not show both openings");
  demo.say(nobody + " has no taker (QQ is not installed)");
  return Status::OK();
}

// What the app leaves on pasteboards can be read back, by a fresh reader as
// another process would, and decoded.
Status PasteboardRoad(DemoContext& demo) {
  auto& device = *demo.run.device;
  // One dictionary is stored in two forms: as a keyed archive on a named, persistent pasteboard,
  // and inside a binary property list on the general pasteboard under the type "content".
  platform::Dictionary message{{"title", Value("Orvik 社区")},
                               {"url", Value("http://community.orvik.example/")},
                               {"scene", Value(1)}};
  auto archive = platform::ArchivedDataWithRootObject(Value(message));
  if (!archive) return archive.error();
  auto named = platform::Pasteboard::pasteboardWithName_create(device, "com.orvik.demo", true);
  if (!named) return Broken("cannot create the pasteboard com.orvik.demo");
  if (auto s = named->setPersistent(true); !s.ok()) return s;
  if (auto s = named->setData_forPasteboardType(*archive, "com.orvik.demo"); !s.ok()) return s;
  auto plist = platform::WritePropertyList(Value(platform::Dictionary{{"wx1234567890abcdef",
                                                                       Value(message)}}),
                                           platform::PropertyListFormat::kBinary);
  if (!plist) return plist.error();
  if (auto s = platform::Pasteboard::generalPasteboard(device)->setData_forPasteboardType(
          *plist, "content");
      !s.ok())
    return s;

  // A fresh inspector reads the pasteboard directory from disk rather than using the objects
  // above, so the check covers what another process would find.
  PasteboardInspector inspector(device.pasteboardDirectory());
  auto shown = inspector.showJson("com.orvik.demo");
  if (!shown) return shown.error();
  // The first item's value under the pasteboard's own type must decode back to exactly the
  // original dictionary in its JSON form.
  Json decoded = (*shown)["items"][0]["com.orvik.demo"];
  if (decoded != ValueToJson(Value(message)))
    return Broken("the archive read back as " + DumpJson(decoded));
  demo.say("com.orvik.demo holds a keyed archive: " + DumpJson(decoded));
  auto general = inspector.showJson("general");
  if (!general) return general.error();
  demo.say("general holds a property list under \"content\": " +
           DumpJson((*general)["items"][0]["content"]));
  return Status::OK();
}

}  // namespace

std::vector<DemoRoad> DeviceDemoRoads() {
  return {
      {"device state", DeviceStateRoad},
      {"network changes", NetworkRoad},
      {"a URL opened in the app", OpenURLRoad},
      {"pasteboards written and read", PasteboardRoad},
  };
}

int Demo(const std::optional<std::filesystem::path>& keep, const std::vector<DemoRoad>& roads,
         ServiceStarters starters, Streams streams) {
  // The same system clock is given to the device and the main run loop, so device time and loop
  // time agree.
  RunContext run(streams.out, streams.err);
  run.starters = std::move(starters);
  run.clockKind = ClockKind::kSystem;
  run.clock = std::make_shared<platform::SystemClock>();
  platform::SetDeviceClock(run.clock);
  platform::RunLoop::ResetMain(run.clock);

  auto appDir = ExamplesDirectory() / "app";
  // With keep, the device is opened at that path and stays there afterwards; without it, a
  // temporary device is created.
  auto device = keep ? platform::Device::Open(*keep) : platform::Device::CreateTemporary();
  if (!device) {
    streams.err << "orvik: demo device: " << device.error().localizedDescription() << std::endl;
    return 1;
  }
  run.device = *device;
  auto installed = run.device->installApp(appDir);
  if (!installed) {
    streams.err << "orvik: the example app: " << installed.error().localizedDescription()
                << " (set ORVIK_EXAMPLES_DIR to the examples folder)" << std::endl;
    return 1;
  }
  run.application = std::make_shared<platform::Application>(run.device, *installed);
  platform::Device::setCurrent(run.device);
  // Web services start after the device is made current and before the app is made shared; a
  // failure ends the demo with exit code 1 before any road runs.
  if (auto started = run.starters.startWebServices(run); !started.ok()) {
    streams.err << "orvik: " << started.error().localizedDescription() << std::endl;
    return 1;
  }
  platform::Application::setShared(run.application);

  // The event list starts empty and is filled only by the trace sink registered below.
  DemoContext demo{run, ExamplesDirectory(), {}};
  // With --keep, each road's key screen is kept as a picture: the one the
  // road names, else the screen as the road leaves it.
  std::filesystem::path shotsDir = run.device->directory() / "screenshots";
  std::vector<std::string> shots;
  size_t roadNumber = 0;
  bool keyScreenTaken = false;
  if (keep) {
    // Names the picture after the two-digit road number and the slug, e.g. road 3 naming "The menu
    // opens" gives "03-the-menu-opens.png". If the folder or the screenshot fails, the road says
    // so and goes on; this is never a road failure. Setting keyScreenTaken stops the loop from
    // taking a second picture.
    demo.keyScreen = [&](const std::string& name) {
      keyScreenTaken = true;
      char prefix[8];
      std::snprintf(prefix, sizeof prefix, "%02zu-", roadNumber);
      std::string file = prefix + Slug(name) + ".png";
      Status made = platform::CreateDirectories(shotsDir);
      auto written = made.ok() ? SaveScreenshot(run, shotsDir / file)
                               : platform::Result<std::vector<std::string>>(made.error());
      if (!written) {
        demo.say("no screenshot: " + written.error().localizedDescription());
        return;
      }
      shots.push_back(file);
      demo.say("screenshot " + (shotsDir / file).string());
    };
  }
  // The sink appends under this lock, so emits that arrive at the same time do not interleave in
  // demo.events. The sink is removed before demo and the lock go out of scope.
  std::mutex eventsMu;
  int sink = platform::Trace::shared().addSink([&](const platform::TraceEvent& e) {
    std::lock_guard lock(eventsMu);
    demo.events.push_back(e);
  });

  streams.out << "Orvik demo: " << run.application->bundleIdentifier() << " on a simulated "
              << run.device->model() << " (" << run.device->directory().string() << ")\n";
  int broken = 0;
  for (const auto& road : roads) {
    streams.out << "  " << road.name << "\n";
    // The number is raised before the road runs, so keyScreen calls made inside road N use N,
    // counting from 1.
    ++roadNumber;
    keyScreenTaken = false;
    Status status = road.run(demo);
    // Settling after each road lets the work it queued finish before the fallback picture is taken
    // and before the next road starts.
    platform::RunLoop::main().settle(0);
    // A road that named no key screen gets a picture of the screen as it left it, but only when a
    // key window exists.
    if (keep && !keyScreenTaken && platform::Window::keyWindow()) demo.keyScreen(road.name);
    if (status.ok()) {
      streams.out << "  ok: " << road.name << "\n";
    } else {
      ++broken;
      streams.out << "  BROKEN: " << road.name << ": " << status.error().localizedDescription()
                  << "\n";
    }
  }
  // The sink and the shared device and app are cleared before the locals they refer to go away.
  platform::Trace::shared().removeSink(sink);
  platform::Application::setShared(nullptr);
  platform::Device::setCurrent(nullptr);
  if (keep) streams.out << "device kept in " << run.device->directory().string() << "\n";
  if (!shots.empty()) {
    streams.out << "screenshots in " << shotsDir.string() << ":";
    for (const auto& file : shots) streams.out << " " << file;
    streams.out << "\n";
  }
  // Every road has run by this point; one or more broken roads make the demo exit with 1.
  if (broken) {
    streams.err << "orvik: demo: " << broken << " road(s) broken" << std::endl;
    return 1;
  }
  streams.out << "all " << roads.size() << " roads work\n";
  return 0;
}

}  // namespace orvik::cli
