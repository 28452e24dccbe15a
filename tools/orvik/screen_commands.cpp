/*
 * Implements the screenshot command, a demo road that checks a page drawn by the browser engine,
 * and the starting of that engine. Screenshot validates its arguments and writes either one
 * picture or a strip of numbered frames, running the main run loop between frames. Every picture
 * goes through SaveScreenshot, which on first use asks the run's page-painter starter once and
 * makes open web views read their pages again. StartPagePainter chooses the browser from the
 * environment; when none starts, it reports why and returns null, so pictures fall back to the
 * page's title and address.
 */
#include "tools/orvik/screen_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/view_controller.h"
#include "platform/device/atomic_file.h"
#include "platform/render/chromium_page_painter.h"
#include "platform/render/screen_renderer.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"
#include "platform/ui/web_page_painter.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "tools/orvik/app_commands.h"

namespace orvik::cli {

using platform::Status;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// A strip longer than this is a typing slip (every 0.001 for 60), not a
// wish for sixty thousand files.
constexpr size_t kMaxFrames = 600;

constexpr const char* kUsage = "usage: screenshot FILE.png [every SECONDS for SECONDS]";

// Accepts only a whole, finite, non-negative decimal: from_chars skips no blanks, and trailing
// text such as "2s" fails the end check.
std::optional<double> ParseSeconds(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
    return std::nullopt;
  return value;
}

std::string Offset(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "+%.3f s", seconds);
  return text;
}

// FILE-000.png, FILE-001.png, ... beside FILE.png.
fs::path FramePath(const fs::path& path, size_t index) {
  char number[16];
  std::snprintf(number, sizeof number, "-%03zu", index);
  // For example, shots/run.png with index 7 gives shots/run-007.png.
  return path.parent_path() / (path.stem().string() + number + path.extension().string());
}

Status Screenshot(RunContext& ctx, const Args& args) {
  fs::path path = args[0];
  // A bare ".png" counts as a stem with no extension, so it is refused too.
  if (path.extension() != ".png" || path.stem().empty())
    return CliError("screenshot: \"" + args[0] + "\" is not a .png file name");
  std::vector<std::string> notes;
  // A note that several frames repeat is kept once, in first-seen order, and printed at the end.
  auto keepNotes = [&](const std::vector<std::string>& more) {
    for (const auto& n : more)
      if (std::find(notes.begin(), notes.end(), n) == notes.end()) notes.push_back(n);
  };
  if (args.size() == 1) {
    auto written = SaveScreenshot(ctx, path);
    if (!written) return WithReason("screenshot " + path.string(), written.error());
    ctx.out() << "wrote " << path.string() << "\n";
    keepNotes(*written);
  } else {
    if (args.size() != 5 || args[1] != "every" || args[3] != "for") return CliError(kUsage);
    auto every = ParseSeconds(args[2]);
    auto span = ParseSeconds(args[4]);
    if (!every || *every <= 0)
      return CliError("screenshot: \"" + args[2] + "\" is not a number of seconds above 0");
    if (!span) return CliError("screenshot: \"" + args[4] + "\" is not a number of seconds");
    // Frames fall at 0, every, 2×every, ... up to the span inclusive. The 1e-9 absorbs rounding:
    // for every 0.1 for 0.3, 0.3/0.1 is 2.9999999999999996, which floors to 3 only with it, giving
    // 4 frames.
    double count = std::floor(*span / *every + 1e-9) + 1;
    // The count is compared as a double before the cast, so a huge count from a tiny interval is
    // refused rather than converted.
    if (count > static_cast<double>(kMaxFrames))
      return CliError("screenshot: " + std::to_string(static_cast<long long>(count)) +
                      " frames is too many (at most " + std::to_string(kMaxFrames) + ")");
    auto frames = static_cast<size_t>(count);
    ctx.out() << "strip of " << frames << " frames, every " << args[2] << " s:\n";
    for (size_t i = 0; i < frames; ++i) {
      // The clock moves between frames as `advance` moves it: timers fire
      // and animations run on in between.
      if (i > 0) platform::RunLoop::main().runFor(*every);
      fs::path frame = FramePath(path, i);
      auto written = SaveScreenshot(ctx, frame);
      if (!written) return WithReason("screenshot " + frame.string(), written.error());
      ctx.out() << "  wrote " << frame.string() << " (" << Offset(*every * double(i)) << ")\n";
      keepNotes(*written);
    }
  }
  for (const auto& n : notes) ctx.out() << "note: " << n << "\n";
  return Status::OK();
}

// The demo site's header is the theme colour, at the top of its pages.
constexpr platform::Bitmap::Pixel kSiteHeader{0x52, 0xbd, 0xb7, 255};

// Launches the app if no earlier road did, scrolls the web view to its top, and takes a picture
// into the device directory. It reads the file back, then removes it.
Status PageDrawnRoad(DemoContext& demo) {
  auto& run = demo.run;
  if (!LaunchedScreen())
    if (auto launched = LaunchApp(run); !launched.ok()) return launched;
  if (auto s = WaitUntilSettled(run); !s.ok()) return s;
  auto screen = LaunchedScreen();
  if (!screen) return CliError("the app has no screen");
  auto web = screen->ovWebView();
  web->scrollView()->dragToContentOffset({0, 0});
  if (auto s = WaitUntilSettled(run); !s.ok()) return s;
  // The title is read before the picture, because the first SaveScreenshot may start the engine
  // and have the page read again, which can change the title.
  std::string parsed = web->title();
  fs::path path = run.device->directory() / "page-picture.png";
  auto notes = SaveScreenshot(run, path);
  if (!notes) return WithReason("screenshot", notes.error());
  auto bytes = platform::ReadFileContents(path);
  std::error_code ec;
  fs::remove(path, ec);
  // Without an engine the road still succeeds after saying so; the notes are not checked in that
  // case.
  if (!run.services.pagePainter) {
    demo.say("no browser engine here: the picture shows the page's title and address");
    return Status::OK();
  }
  if (!notes->empty()) return CliError("the page was not drawn: " + notes->front());
  auto picture = bytes ? platform::DecodeImage(*bytes) : platform::Result<platform::Bitmap>(bytes.error());
  if (!picture) return WithReason("the picture", picture.error());
  double scale = run.device->screen().scale;
  // Samples one pixel 10 points below the web view's top, with points converted to pixels by the
  // screen scale. Each colour channel must be within 8 of kSiteHeader.
  auto header = picture->pixelAt(static_cast<size_t>(160 * scale),
                                 static_cast<size_t>((web->frame().minY() + 10) * scale));
  bool themed = std::abs(header.r - kSiteHeader.r) <= 8 && std::abs(header.g - kSiteHeader.g) <= 8 &&
                std::abs(header.b - kSiteHeader.b) <= 8;
  if (!themed) return CliError("the web view's area does not show the site's header");
  demo.say("Chromium drew " + (web->request() ? web->request()->url : std::string("the page")) +
           " in the web view: the site's header in the theme colour at its top");
  demo.say("read by the engine: \"" + web->title() + "\" (the parser read \"" + parsed + "\"), " +
           std::to_string(static_cast<int>(web->scrollView()->contentSize().height)) +
           " points to scroll");
  return Status::OK();
}

}  // namespace

std::vector<DemoRoad> ScreenDemoRoads() {
  return {{"the page drawn by the browser engine", PageDrawnRoad}};
}

std::shared_ptr<platform::WebPagePainter> StartPagePainter(RunContext& ctx) {
  // A set, non-empty ORVIK_BROWSER overrides the default. The value "none" skips starting, which
  // leaves the preset error as the reported reason.
  std::string browser = platform::ChromiumProcess::kDefaultExecutable;
  if (const char* env = std::getenv("ORVIK_BROWSER"); env && *env) browser = env;
  platform::Result<std::shared_ptr<platform::ChromiumPagePainter>> painter =
      CliError("ORVIK_BROWSER is none");
  if (browser != "none") painter = platform::ChromiumPagePainter::Start({.executable = browser, .loader = nullptr});
  if (!painter) {
    std::string reason = painter.error().localizedDescription();
    ctx.err() << "orvik: no browser engine (" << reason
              << "): pictures show the page's title and address instead" << std::endl;
    platform::Trace::shared().emit(
        "screen", platform::Dictionary{{"what", platform::Value("no browser engine")},
                                       {"reason", platform::Value(reason)}});
    return nullptr;
  }
  // The engine is attached only when the run already has a device, but it is returned either way.
  if (ctx.device) platform::DevicePagePainter::ofDevice(*ctx.device)->attach(*painter);
  return *painter;
}

platform::Result<std::vector<std::string>> SaveScreenshot(RunContext& ctx, const fs::path& path) {
  auto& services = ctx.services;
  // The asked flag makes the starter run at most once per run, even when it returned null, so a
  // missing browser is reported only once.
  if (!services.pagePainterAsked && ctx.starters.pagePainter) {
    services.pagePainterAsked = true;
    services.pagePainter = ctx.starters.pagePainter(ctx);
    // Pages shown before the engine started were read by the parser: the
    // engine reads them again, so that the picture and the page's height,
    // title and links agree.
    if (services.pagePainter)
      for (const auto& window : platform::Window::windows())
        if (auto web = platform::WebView::findInTree(window)) web->readPageAgain();
  }
  return platform::ScreenRenderer(services.pagePainter).writePNG(path);
}

void AddScreenCommands(CommandRegistry& registry) {
  // The registry allows 1 to 5 arguments; Screenshot itself accepts only 1, or 5 with every and
  // for in their places.
  registry.add({"screenshot", "screenshot FILE.png [every S for T]",
                "write a picture of the screen, the page drawn by the browser engine (Chromium, "
                "started by the first picture); with every/for, a strip of frames FILE-000.png, "
                "... taken every S seconds of device time for T seconds",
                1, 5, Screenshot});
}

}  // namespace orvik::cli
