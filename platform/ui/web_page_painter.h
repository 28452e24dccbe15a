// What draws the pixels of a page shown in a web view, for pictures of the
// screen. The platform's web view keeps the document and what a script can
// read from it, not pixels: a run that wants pictures plugs in a painter (a
// browser engine, say). Without one, a picture of the screen shows the
// page's title and address in the web view's area instead.
#ifndef ORVIK_PLATFORM_UI_WEB_PAGE_PAINTER_H_
#define ORVIK_PLATFORM_UI_WEB_PAGE_PAINTER_H_

#include <string>

#include "platform/foundation/error.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image_codec.h"

namespace platform {

struct WebPagePaintRequest {
  // The page's address after redirects; relative links resolve against it.
  std::string url;
  // The document as the web view received it; "" when it kept none.
  std::string html;
  // The web view's size in points, and device pixels per point.
  Size viewport;
  double scale = 2;
  // The scroll view's content offset in points.
  Point contentOffset;
};

class WebPagePainter {
 public:
  virtual ~WebPagePainter() = default;
  // The visible part of the page: viewport.width * scale by
  // viewport.height * scale pixels. An error when the engine cannot draw it;
  // the caller then falls back to the title and address.
  virtual Result<Bitmap> paint(const WebPagePaintRequest& request) = 0;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_WEB_PAGE_PAINTER_H_
