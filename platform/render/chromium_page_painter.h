// Pages drawn and read by a real browser engine: a headless Chromium (see
// ChromiumProcess) with one tab, driven over the DevTools protocol.
//
// The tab shows exactly the page the web view shows. The document's own
// bytes come from the paint request (the web view's answer, not a second
// fetch), and every other request the page makes (style sheets, images,
// scripts, frames) is intercepted and loaded through the simulated device's
// URL loading: its host routes to loopback servers, the certificate
// authority it trusts for them, its network switch and its cookies. The
// browser itself never opens a connection, so it needs neither resolver
// rules nor exceptions for certificates.
//
// The tab is laid out as the phone's web view: the viewport of the request
// in points, its scale as device pixels per point, mobile layout (the page's
// <meta name="viewport"> is honoured). A page is loaded once and kept while
// requests name the same document, so a strip of pictures only scrolls it.
//
// paint() and read() block their caller until the browser answers (a page
// load is bounded at 30 s of real time); they are meant for the main thread,
// which the device's loads do not need to make progress.
#ifndef ORVIK_PLATFORM_RENDER_CHROMIUM_PAGE_PAINTER_H_
#define ORVIK_PLATFORM_RENDER_CHROMIUM_PAGE_PAINTER_H_

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/net/url_loader.h"
#include "platform/render/chromium_process.h"
#include "platform/ui/web_page_painter.h"

namespace platform {

struct ChromiumPagePainterOptions {
  std::filesystem::path executable = ChromiumProcess::kDefaultExecutable;
  // Loads what pages ask for; null: URLLoader::shared() at each load, as the
  // web view loads.
  std::shared_ptr<URLLoader> loader;
};

class ChromiumPagePainter : public WebPagePainter {
 public:
  // Starts the browser and opens its tab (about a second). An error, with
  // nothing left running, when the browser is missing or does not start.
  static Result<std::shared_ptr<ChromiumPagePainter>> Start(ChromiumPagePainterOptions options = {});
  ~ChromiumPagePainter() override;

  Result<Bitmap> paint(const WebPagePaintRequest& request) override;
  Result<WebPageReading> read(const WebPagePaintRequest& request) override;

  // Ends the browser now; later calls fail. Also done by the destructor.
  void close();

  // What the tab's requests share with the browser's reader thread and the
  // loads in flight.
  struct Tab;

 private:
  explicit ChromiumPagePainter(std::shared_ptr<Tab> tab) : tab_(std::move(tab)) {}
  // Lays the tab out for the request and shows its document.
  Status show(const WebPagePaintRequest& request);
  Status setViewport(Size viewport, double scale);
  Status navigate(const std::string& url, const std::string& html, const std::string& contentType);
  Result<nlohmann::json> evaluate(const std::string& expression, bool awaitPromise = false);

  std::mutex callMu_;  // one caller at a time drives the tab
  const std::shared_ptr<Tab> tab_;
  std::unique_ptr<ChromiumProcess> process_;  // guarded by callMu_
  // What the tab shows now; guarded by callMu_.
  struct Shown {
    std::string url, html, contentType;
  };
  std::optional<Shown> shown_;
  std::optional<std::pair<Size, double>> viewport_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_RENDER_CHROMIUM_PAGE_PAINTER_H_
