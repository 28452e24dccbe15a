// Pictures of the screen as a new user takes them: the open menu's icons
// where `show json` puts them, a legible share sheet, and a strip of the menu
// opening in which the items fly out past their places and settle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "platform/device/atomic_file.h"
#include "platform/device/device.h"
#include "platform/ui/image_codec.h"
#include "tools/orvik/cli.h"
#include "tools/orvik/value_json.h"

namespace orvik::cli {
namespace {

namespace fs = std::filesystem;
using platform::Bitmap;

// These pictures check the app's own views over the page's stand-in; the
// browser engine's page is checked by the painter's test and end to end.
class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ORVIK_BROWSER", "none", 1);
    auto holder = platform::Device::CreateTemporary();
    ASSERT_TRUE(holder.ok());
    holder_ = *holder;
    work_ = holder_->directory();
  }

  // Runs the script on the example app; the screenshots land in work_.
  std::string Run(const std::string& script, int expectStatus = 0) {
    std::vector<std::string> args = {"orvik",  "run",  "--app",  (ExamplesDirectory() / "app").string(),
                                     "--cloud", "none", "--script", "-"};
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::istringstream in(script);
    std::ostringstream out, err;
    int status = Main(static_cast<int>(argv.size()), argv.data(), {in, out, err, false});
    EXPECT_EQ(status, expectStatus) << err.str();
    lastErr_ = err.str();
    return out.str();
  }

  void TearDown() override { ::unsetenv("ORVIK_BROWSER"); }

  Bitmap Picture(const std::string& name) {
    auto bytes = platform::ReadFileContents(work_ / name);
    EXPECT_TRUE(bytes) << name;
    if (!bytes) return {};
    auto bitmap = platform::DecodeImage(*bytes);
    EXPECT_TRUE(bitmap);
    return bitmap ? *bitmap : Bitmap{};
  }

  std::string P(const std::string& name) { return (work_ / name).string(); }

  std::shared_ptr<platform::Device> holder_;
  fs::path work_;
  std::string lastErr_;
};

// Views of the `show json` screen with their frames in window points.
struct Placed {
  Json view;
  double x, y;
};
void Collect(const Json& view, double ox, double oy, std::vector<Placed>& out) {
  double x = ox + view["frame"][0].get<double>(), y = oy + view["frame"][1].get<double>();
  out.push_back({view, x, y});
  for (const auto& sub : view["subviews"]) Collect(sub, x, y, out);
}
std::vector<Placed> ShowJsonViews(const std::string& out, size_t nth) {
  std::istringstream lines(out);
  std::string line;
  std::vector<Placed> views;
  while (std::getline(lines, line))
    if (!line.empty() && line[0] == '{' && nth-- == 0) {
      Collect(Json::parse(line)["screen"], 0, 0, views);
      break;
    }
  return views;
}

bool Close(Bitmap::Pixel a, Bitmap::Pixel b) {
  return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
}

TEST_F(ScreenshotTest, OpenMenuAndShareSheetAsShownInTheViewForm) {
  std::string out = Run("launch\nwait\ntap start\nadvance 1\nscreenshot " + P("menu.png") +
                        "\nshow json\ntap item 2\nwait\nscreenshot " + P("sheet.png") +
                        "\nshow json\n");
  EXPECT_NE(out.find("wrote " + P("menu.png")), std::string::npos) << out;
  EXPECT_NE(out.find("note: the page in the web view is not drawn"), std::string::npos) << out;

  Bitmap menu = Picture("menu.png");
  ASSERT_EQ(menu.width, 640u);
  ASSERT_EQ(menu.height, 1136u);
  int items = 0;
  for (const auto& placed : ShowJsonViews(out, 0)) {
    const Json& v = placed.view;
    if (v["class"] != "RadialMenuItem" || v["tag"].get<int>() < 1000) continue;
    ++items;
    std::string name = v["image"].get<std::string>();
    auto icon = platform::DecodeImage(
        *platform::ReadFileContents(ExamplesDirectory() / "app" / (name + "@2x.png")));
    ASSERT_TRUE(icon) << name;
    double cx = v["center"][0].get<double>() + placed.x - v["frame"][0].get<double>();
    double cy = v["center"][1].get<double>() + placed.y - v["frame"][1].get<double>();
    int compared = 0, same = 0;
    for (int dy = -16; dy <= 16; dy += 4)
      for (int dx = -16; dx <= 16; dx += 4) {
        size_t ix = icon->width / 2 + dx, iy = icon->height / 2 + dy;
        auto want = icon->pixelAt(ix, iy);
        // Where the item sits between two pixels, edges blend: compare
        // where the icon is flat around the pixel.
        bool flat = want.a == 255;
        for (int n = -1; n <= 1; ++n)
          flat = flat && icon->pixelAt(ix + n, iy) == want && icon->pixelAt(ix, iy + n) == want;
        if (!flat) continue;
        ++compared;
        same += Close(menu.pixelAt(static_cast<size_t>(std::lround(cx * 2)) + dx,
                                   static_cast<size_t>(std::lround(cy * 2)) + dy),
                      want);
      }
    EXPECT_GT(compared, 20) << name;
    EXPECT_GE(same, compared * 95 / 100) << name << " is not drawn at (" << cx << ", " << cy << ")";
  }
  EXPECT_EQ(items, 3);

  Bitmap sheet = Picture("sheet.png");
  int labels = 0;
  for (const auto& placed : ShowJsonViews(out, 1)) {
    const Json& v = placed.view;
    if (v["class"] != "UILabel" || !v.contains("text")) continue;
    ++labels;
    size_t ink = 0;
    double w = v["frame"][2].get<double>(), h = v["frame"][3].get<double>();
    for (size_t y = 0; y < static_cast<size_t>(h * 2); ++y)
      for (size_t x = 0; x < static_cast<size_t>(w * 2); ++x)
        ink += sheet.pixelAt(static_cast<size_t>(placed.x * 2) + x,
                             static_cast<size_t>(placed.y * 2) + y).r < 0x90;
    EXPECT_GT(ink, 60u) << v["text"] << " is not legible";
  }
  EXPECT_EQ(labels, 4);
}

TEST_F(ScreenshotTest, StripOfTheMenuOpeningOvershootsThenSettles) {
  std::string out = Run("launch\nwait\ntap start\nscreenshot " + P("open.png") +
                        " every 0.05 for 0.7\n");
  EXPECT_NE(out.find("strip of 15 frames"), std::string::npos) << out;
  // The Refresh item flies straight up from the start button: the top edge
  // of its circle, in the column through the start button's centre.
  std::vector<size_t> tops;
  for (size_t i = 0; i < 15; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "open-%03zu.png", i);
    Bitmap frame = Picture(name);
    ASSERT_TRUE(frame.isValid());
    size_t y = 800;
    while (y < 1136 && Close(frame.pixelAt(320, y), {255, 255, 255, 255})) ++y;
    tops.push_back(y);
  }
  size_t highest = *std::min_element(tops.begin(), tops.end());
  size_t rest = tops.back();
  EXPECT_GT(tops.front(), rest + 40) << "the item starts at the start button";
  EXPECT_LT(highest, rest) << "the item overshoots its place";
  EXPECT_EQ(tops[tops.size() - 2], rest) << "the item settles";
}

TEST_F(ScreenshotTest, BadRequestsAreClearErrors) {
  struct Case {
    std::string line, mentions;
  } cases[] = {
      {"screenshot " + P("shot.jpg"), "not a .png file name"},
      {"screenshot " + P("s.png") + " every 0 for 1", "above 0"},
      {"screenshot " + P("s.png") + " every 0.001 for 60", "too many"},
      {"screenshot " + P("s.png") + " each 1 for 1", "usage"},
      {"screenshot " + P("no/such/dir/s.png"), "no/such/dir"},
  };
  for (const auto& c : cases) {
    Run(c.line + "\n", 1);
    EXPECT_NE(lastErr_.find(c.mentions), std::string::npos) << c.line << ": " << lastErr_;
  }
  EXPECT_FALSE(fs::exists(work_ / "s.png"));
  EXPECT_FALSE(fs::exists(work_ / "s-000.png"));
}

}  // namespace
}  // namespace orvik::cli
