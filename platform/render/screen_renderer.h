// Pictures of the simulated phone's screen. The headless view tree has
// frames, colours, images and texts but no pixels; this draws it with Cairo
// (and Pango for text) at the screen's scale, as the phone's compositor
// would: the app's windows and their visible views in stacking order, each
// with its presentation values at the moment of the device clock (so a
// picture taken mid-animation shows the view mid-flight), then the status
// bar and any alerts. The page inside a web view comes from a page painter
// when one is given; otherwise its title and address stand in for it.
//
// Main thread only, like the views it reads.
#ifndef ORVIK_PLATFORM_RENDER_SCREEN_RENDERER_H_
#define ORVIK_PLATFORM_RENDER_SCREEN_RENDERER_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/foundation/error.h"
#include "platform/ui/image_codec.h"
#include "platform/ui/web_page_painter.h"

namespace platform {

struct ScreenPicture {
  // width * scale by height * scale pixels of the screen.
  Bitmap bitmap;
  // What the picture could not show as the phone would (a page drawn as its
  // title and address, say), one sentence each, for the person looking.
  std::vector<std::string> notes;
};

class ScreenRenderer {
 public:
  explicit ScreenRenderer(std::shared_ptr<WebPagePainter> painter = nullptr)
      : painter_(std::move(painter)) {}

  // The current device's screen at this moment of its clock. An error
  // without a current device.
  Result<ScreenPicture> render() const;
  // The same for a screen of another size or scale.
  Result<ScreenPicture> render(const Screen& screen) const;

  // Renders and writes a PNG file, replacing it atomically, so that a
  // viewer never reads half a picture. Returns the notes.
  Result<std::vector<std::string>> writePNG(const std::filesystem::path& path) const;

 private:
  std::shared_ptr<WebPagePainter> painter_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_RENDER_SCREEN_RENDERER_H_
