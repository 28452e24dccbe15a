// Pictures of the screen: views land where their frames say, at the screen's
// scale, with their colours, images, alpha and text, and the page in a web
// view comes from the painter when there is one.
#include "platform/render/screen_renderer.h"

#include <gtest/gtest.h>

#include "platform/device/atomic_file.h"
#include "platform/device/test_device.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_view.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

using Pixel = Bitmap::Pixel;

// Reads a point's pixel (points, not pixels: the default screen is @2x).
Pixel At(const Bitmap& b, double x, double y) {
  // Coordinates are truncated when scaled. For example, point (80, 110) reads pixel (160, 220).
  return b.pixelAt(static_cast<size_t>(x * 2), static_cast<size_t>(y * 2));
}

// Every channel, alpha included, must be within the tolerance. This absorbs rounding in blending,
// where blue at half alpha over red comes out as 128, 0, 127.
bool Near(Pixel a, Pixel b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// Paints the page as one flat colour, so that a test can see where it went.
class FlatPainter : public WebPagePainter {
 public:
  explicit FlatPainter(bool fail = false) : fail_(fail) {}
  // The request is stored in last before the failure check, so a test can inspect it in both
  // cases. The bitmap is the viewport multiplied by the scale: 320×548 at scale 2 gives 640×1096.
  // Every pixel is set to opaque green by writing 255 to channels 1 and 3.
  Result<Bitmap> paint(const WebPagePaintRequest& request) override {
    last = request;
    if (fail_) return Error::WithMessage("test", 1, "engine crashed");
    Bitmap b;
    b.width = static_cast<size_t>(request.viewport.width * request.scale);
    b.height = static_cast<size_t>(request.viewport.height * request.scale);
    b.rgba.assign(b.width * b.height * 4, 0);
    for (size_t i = 0; i < b.rgba.size(); i += 4) b.rgba[i + 1] = b.rgba[i + 3] = 255;
    return b;
  }
  WebPagePaintRequest last;

 private:
  bool fail_;
};

class ScreenRendererTest : public ::testing::Test {
 protected:
  // td is a member, so it is constructed before this body runs, and the window is created on an
  // existing test device. The white background means any point no view covers reads as 255, 255,
  // 255, 255.
  ScreenRendererTest() {
    window = std::make_shared<Window>();
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();
  }
  // A failed render is recorded as a test failure but still returns an empty Bitmap and clears
  // notes, so the test can carry on. notes holds whatever the renderer reports alongside the
  // picture.
  Bitmap Render(std::shared_ptr<WebPagePainter> painter = nullptr) {
    auto picture = ScreenRenderer(std::move(painter)).render();
    EXPECT_TRUE(picture) << (picture ? "" : picture.error().localizedDescription());
    notes = picture ? picture->notes : std::vector<std::string>{};
    return picture ? picture->bitmap : Bitmap{};
  }
  TestDevice td;
  std::shared_ptr<Window> window;
  std::vector<std::string> notes;
};

TEST_F(ScreenRendererTest, ViewsInStackingOrderWithFramesAlphaAndTransforms) {
  auto red = std::make_shared<View>(Rect(10, 100, 100, 50));
  red->setBackgroundColor(Color::redColor());
  auto half = std::make_shared<View>(Rect(60, 100, 100, 50));  // over red's right half
  half->setBackgroundColor(Color::blueColor());
  half->setAlpha(0.5);
  auto hidden = std::make_shared<View>(Rect(10, 200, 50, 50));
  hidden->setBackgroundColor(Color::redColor());
  hidden->setHidden(true);
  // Scaled by 2 about its centre (35, 325): it covers 10...60 across.
  auto scaled = std::make_shared<View>(Rect(22.5, 312.5, 25, 25));
  scaled->setBackgroundColor(Color::greenColor());
  scaled->setTransform(AffineTransform::MakeScale(2, 2));
  for (auto& v : {red, half, hidden, scaled}) window->addSubview(v);

  Bitmap b = Render();
  ASSERT_EQ(b.width, 640u);
  // 640×1136 is the 320×568-point screen at scale 2.
  ASSERT_EQ(b.height, 1136u);
  EXPECT_TRUE(Near(At(b, 20, 110), {255, 0, 0, 255}));
  EXPECT_TRUE(Near(At(b, 80, 110), {128, 0, 127, 255}));   // blue at half over red
  EXPECT_TRUE(Near(At(b, 140, 110), {128, 128, 255, 255})); // blue at half over white
  EXPECT_TRUE(Near(At(b, 20, 210), {255, 255, 255, 255}));  // hidden
  EXPECT_TRUE(Near(At(b, 12, 325), {0, 255, 0, 255}));
  EXPECT_TRUE(Near(At(b, 65, 325), {255, 255, 255, 255}));
  // The status bar's strip is drawn over the window.
  bool ink = false;
  // Samples the row at y = 10 in half-point steps from 100 to 220. Any pixel that is not white
  // counts as ink from the status bar.
  for (double x = 100; x < 220; x += 0.5) ink = ink || !Near(At(b, x, 10), {255, 255, 255, 255});
  EXPECT_TRUE(ink);
}

TEST_F(ScreenRendererTest, ImagesWithAlphaAndLabelsInChinese) {
  // A 2x image: a red square with a transparent border, 20 points wide.
  Bitmap pixels{40, 40, std::vector<uint8_t>(40 * 40 * 4, 0)};
  for (size_t y = 10; y < 30; ++y)
    for (size_t x = 10; x < 30; ++x) {
      uint8_t* p = &pixels.rgba[(y * 40 + x) * 4];
      p[0] = 255;
      p[3] = 255;
    }
  auto imageView = std::make_shared<ImageView>(Image::imageWithBitmap(pixels, 2));
  imageView->setFrame(Rect(100, 100, 20, 20));
  auto label = std::make_shared<Label>(Rect(100, 200, 60, 15));
  label->setText("朋友圈");
  label->setFont(Font::systemFontOfSize(12));
  label->setTextAlignment(TextAlignment::kCenter);
  window->addSubview(imageView);
  window->addSubview(label);

  Bitmap b = Render();
  EXPECT_TRUE(Near(At(b, 110, 110), {255, 0, 0, 255}));
  EXPECT_TRUE(Near(At(b, 101, 101), {255, 255, 255, 255}));  // the border lets white through
  // Samples the label's 60×15 frame in half-point steps, 3600 samples in all. It counts the
  // samples whose red is below 128, which white background never is.
  size_t dark = 0;
  for (double y = 200; y < 215; y += 0.5)
    for (double x = 100; x < 160; x += 0.5) dark += At(b, x, y).r < 128 ? 1 : 0;
  EXPECT_GT(dark, 40u) << "the label's glyphs are not drawn";
}

TEST_F(ScreenRendererTest, ATextViewSetsItsTextFromTheTopLeftInItsColour) {
  auto text = std::make_shared<TextView>(Rect(0, 60, 320, 300));
  text->setText("分享到微博 text that wraps over more than one line of the view");
  text->setTextColor(Color::colorWithRed_green_blue_alpha(0, 0, 1, 1));
  window->addSubview(text);
  Bitmap b = Render();
  // Counts the clearly blue samples (blue above 128, red below 128) in a band across the view's
  // full width. The bands checked below are the first line, the second line, and everything below
  // them.
  auto blueIn = [&](double top, double bottom) {
    size_t blue = 0;
    for (double y = top; y < bottom; y += 0.5)
      for (double x = 0; x < 320; x += 0.5) {
        Pixel p = At(b, x, y);
        blue += p.b > 128 && p.r < 128 ? 1 : 0;
      }
    return blue;
  };
  EXPECT_GT(blueIn(60, 90), 40u) << "the first line is not drawn at the top";
  EXPECT_GT(blueIn(90, 120), 10u) << "the text does not wrap";
  EXPECT_EQ(blueIn(130, 360), 0u) << "text below the lines";
}

TEST_F(ScreenRendererTest, WebViewPageFromThePainterOrItsTitleAndAddress) {
  auto web = std::make_shared<WebView>(Rect(0, 20, 320, 548));
  window->addSubview(web);
  web->loadHTMLString_baseURL("<title>Hello</title><p>x</p>", "http://example.test/");
  // Lets the HTML load complete, so the web view has a document to hand to the painter.
  td.runUntilIdle();

  auto painter = std::make_shared<FlatPainter>();
  Bitmap painted = Render(painter);
  // (160, 300) lies inside the web view's frame (y from 20 to 568), so the painter's green shows
  // there.
  EXPECT_TRUE(Near(At(painted, 160, 300), {0, 255, 0, 255}));
  EXPECT_EQ(painter->last.viewport, (Size{320, 548}));
  EXPECT_EQ(painter->last.scale, 2);
  EXPECT_TRUE(notes.empty());

  // Two cases are checked: no painter, and a painter whose paint always fails. Each must give
  // exactly one note about the title and address, plus dark title text drawn near the top left of
  // the web view.
  for (auto p : {std::shared_ptr<WebPagePainter>(), std::shared_ptr<WebPagePainter>(
                                                        std::make_shared<FlatPainter>(true))}) {
    Bitmap standIn = Render(p);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("title and address"), std::string::npos) << notes[0];
    size_t ink = 0;
    for (double y = 30; y < 60; y += 0.5)
      for (double x = 16; x < 100; x += 0.5) ink += At(standIn, x, y).r < 128 ? 1 : 0;
    EXPECT_GT(ink, 20u) << "the page's title is not drawn";
  }
}

TEST_F(ScreenRendererTest, AlertInFrontOverADimmedScreen) {
  auto alert = std::make_shared<AlertView>("", "装 QQ 吗？", std::weak_ptr<AlertViewDelegate>(),
                                           "取消", std::vector<std::string>{"好的"});
  alert->show();
  Bitmap b = Render();
  // (10, 500) is outside the alert, so the white there comes out dimmed: darker than 200 but not
  // black.
  Pixel dimmed = At(b, 10, 500);
  EXPECT_LT(dimmed.r, 200);
  EXPECT_GT(dimmed.r, 100);
  EXPECT_GT(At(b, 160, 284).r, 230);  // the alert's box in the middle
}

TEST_F(ScreenRendererTest, WritesAWholePNGFile) {
  auto path = td.device().directory() / "shot.png";
  // On success the result holds the notes, and the file must decode as a 640-pixel-wide image. The
  // path under missing directories must make writePNG return a failed result.
  auto notes = ScreenRenderer().writePNG(path);
  ASSERT_TRUE(notes);
  auto bytes = ReadFileContents(path);
  ASSERT_TRUE(bytes);
  auto decoded = DecodeImage(*bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 640u);
  EXPECT_FALSE(ScreenRenderer().writePNG(td.device().directory() / "no" / "such" / "dir.png"));
}

}  // namespace
}  // namespace platform
