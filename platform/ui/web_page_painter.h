// What draws the pixels of a page shown in a web view, for pictures of the
// screen. The platform's web view keeps the document and what a script can
// read from it, not pixels: a run that wants pictures plugs in a painter (a
// browser engine, say). Without one, a picture of the screen shows the
// page's title and address in the web view's area instead.
//
// A painter that lays pages out can also read them: while one is attached
// to the device (DevicePagePainter), web views take a page's title, links
// and content height from it instead of from their own HTML parser, so that
// what a script reads and scrolls matches what the pictures show.
#ifndef ORVIK_PLATFORM_UI_WEB_PAGE_PAINTER_H_
#define ORVIK_PLATFORM_UI_WEB_PAGE_PAINTER_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image_codec.h"

namespace platform {

class Device;

struct WebPagePaintRequest {
  // The page's address after redirects; relative links resolve against it.
  std::string url;
  // The document's bytes as the web view received them (in the charset its
  // Content-Type or a <meta> names); "" when it kept none, and the painter
  // then loads the address itself.
  std::string html;
  // The answer's Content-Type ("text/html; charset=gbk"); "" for HTML in
  // UTF-8 or as the document declares.
  std::string contentType;
  // The web view's size in points, and device pixels per point.
  Size viewport;
  double scale = 2;
  // The scroll view's content offset in points.
  Point contentOffset;
};

// What a script can read of a laid-out page.
struct WebPageReading {
  // document.title.
  std::string title;
  // The href of every <a> with one, in document order, as written.
  std::vector<std::string> links;
  // The laid-out content's height in points at the request's width.
  double contentHeight = 0;
};

class WebPagePainter {
 public:
  virtual ~WebPagePainter() = default;
  // The visible part of the page: viewport.width * scale by
  // viewport.height * scale pixels. An error when the engine cannot draw it;
  // the caller then falls back to the title and address.
  virtual Result<Bitmap> paint(const WebPagePaintRequest& request) = 0;
  // The page laid out at the request's viewport (offset and scale do not
  // matter). Painters that only draw say so with an error.
  virtual Result<WebPageReading> read(const WebPagePaintRequest& request);
};

// The painter the device's web views read pages with: none until a run
// attaches one (a browser engine started for the first picture of the
// screen). Not owned: whoever started the painter ends it, and the web views
// then go back to their parser. Thread-safe.
class DevicePagePainter {
 public:
  static std::shared_ptr<DevicePagePainter> ofDevice(Device& device);
  // That of Device::current(); null without a device.
  static std::shared_ptr<DevicePagePainter> current();

  void attach(std::weak_ptr<WebPagePainter> painter);
  // The attached painter while it lives; null otherwise.
  std::shared_ptr<WebPagePainter> painter() const;

 private:
  mutable std::mutex mu_;
  std::weak_ptr<WebPagePainter> painter_;  // guarded by mu_
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_WEB_PAGE_PAINTER_H_
