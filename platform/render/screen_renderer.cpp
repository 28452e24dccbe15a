/*
 * Draws the device screen into a Cairo image surface and returns it as a straight-alpha RGBA
 * bitmap, with notes about what could not be drawn as the device would show it. render() paints
 * black glass, then each visible window through Canvas::drawView, which recurses through subviews
 * at their presentation values for the run loop's current time. After that come the keyboard when
 * a text view has it up, the status bar in the key window's preferred style, and the last visible
 * alert over everything. A Canvas lives for one picture: it caches image surfaces by Image address
 * and gathers notes without repeats, which takeNotes() hands to the picture. writePNG() renders,
 * encodes and writes the file atomically.
 */
#include "platform/render/screen_renderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/device/atomic_file.h"
#include "platform/render/presentation.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_view.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

constexpr int64_t kRenderError = 1;

// Every drawing failure shares one code; only the reason text tells them apart.
Error RenderFailure(const std::string& why) {
  return Error::WithMessage(kCocoaErrorDomain, kRenderError, "The screen could not be drawn: " + why);
}

// The phone's system font has Latin and Chinese glyphs; Noto Sans CJK covers
// both, with DejaVu behind it for anything else.
constexpr const char* kSystemFamilies = "Noto Sans CJK SC,Noto Sans CJK JP,DejaVu Sans,sans-serif";

// The status bar is 20 points high on every phone of this era.
constexpr double kStatusBarHeight = 20;

struct RGBA {
  double r = 0, g = 0, b = 0, a = 0;
};

// A null colour, or one with no RGBA form, gives nothing, and callers then skip the fill or use a
// default.
std::optional<RGBA> ToRGBA(const ColorPtr& color) {
  if (!color) return std::nullopt;
  auto c = color->rgba();
  if (!c) return std::nullopt;
  return RGBA{c->red, c->green, c->blue, c->alpha};
}

void SetColor(cairo_t* cr, const RGBA& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The radius is clamped to half the shorter side: a 40×20 box with radius 15 is drawn with 10,
  // and zero or less gives a plain rectangle.
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // The four arcs run clockwise from the top-right corner; the new sub-path keeps the shape from
  // joining any current point.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Straight RGBA (the codec's) to Cairo's premultiplied native-endian ARGB.
SurfacePtr SurfaceFromBitmap(const Bitmap& bitmap) {
  // An invalid bitmap, or a surface Cairo cannot make, gives null, and callers then draw nothing.
  if (!bitmap.isValid()) return nullptr;
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(bitmap.width),
                                                static_cast<int>(bitmap.height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Cairo needs a flush before its pixels are touched directly and mark_dirty afterwards.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  for (size_t y = 0; y < bitmap.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    const uint8_t* in = &bitmap.rgba[y * bitmap.width * 4];
    for (size_t x = 0; x < bitmap.width; ++x, in += 4) {
      // Premultiplied with rounding: red 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
      uint32_t a = in[3];
      uint32_t r = (in[0] * a + 127) / 255, g = (in[1] * a + 127) / 255,
               b = (in[2] * a + 127) / 255;
      // One native-endian 32-bit word per pixel, alpha in the top byte, as CAIRO_FORMAT_ARGB32
      // lays it out.
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

Bitmap BitmapFromSurface(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  Bitmap out;
  out.width = static_cast<size_t>(cairo_image_surface_get_width(surface));
  out.height = static_cast<size_t>(cairo_image_surface_get_height(surface));
  out.rgba.resize(out.width * out.height * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (size_t y = 0; y < out.height; ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    uint8_t* o = &out.rgba[y * out.width * 4];
    for (size_t x = 0; x < out.width; ++x, o += 4) {
      uint32_t p = row[x], a = p >> 24;
      // A fully transparent pixel has no colour to recover and becomes all zeros.
      if (a == 0) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      // Unpremultiplied with rounding: 100 at alpha 128 gives (25500 + 64) / 128 = 199, one short
      // of the 200 that went in above.
      o[0] = static_cast<uint8_t>((((p >> 16) & 0xff) * 255 + a / 2) / a);
      o[1] = static_cast<uint8_t>((((p >> 8) & 0xff) * 255 + a / 2) / a);
      o[2] = static_cast<uint8_t>(((p & 0xff) * 255 + a / 2) / a);
      o[3] = static_cast<uint8_t>(a);
    }
  }
  return out;
}

struct TextStyle {
  Font font = Font::systemFontOfSize(17);
  RGBA color{0, 0, 0, 1};
  TextAlignment alignment = TextAlignment::kLeft;
  int64_t lines = 1;  // 0: as many as the text needs
};

// Draws one picture: the state it needs between views (image surfaces made
// once per picture, the notes gathered on the way).
class Canvas {
 public:
  // cr must already carry the screen's scale; scale_ only goes to the page painter and to the
  // images made from its pixels.
  Canvas(cairo_t* cr, double now, WebPagePainter* pagePainter, double scale)
      : cr_(cr), now_(now), pagePainter_(pagePainter), scale_(scale) {}

  void drawView(const View& view);
  void drawStatusBar(const Screen& screen, StatusBarStyle style);
  // The keyboard a text view brought up, over the windows at the bottom.
  void drawKeyboard(const Screen& screen);
  void drawAlert(const AlertView& alert, const Screen& screen);
  std::vector<std::string> takeNotes() { return std::move(notes_); }

 private:
  void drawContent(const View& view, const LayerPresentation& s, double w, double h);
  void drawImage(const Image& image, double x, double y, double w, double h);
  void drawButton(const Button& button, double w, double h);
  void drawPage(const WebView& web, double w, double h);
  void drawPageStandIn(const WebView& web, double w, double h, const std::string& why);
  PangoLayout* layoutText(const std::string& text, const TextStyle& style, double width);
  Size measureText(const std::string& text, const TextStyle& style, double width);
  // Centred vertically in the box, as a label draws its text.
  void drawText(const std::string& text, const TextStyle& style, const Rect& box);
  void note(const std::string& line) {
    // Each note is kept once, in the order first seen, however many views raise it.
    if (std::find(notes_.begin(), notes_.end(), line) == notes_.end()) notes_.push_back(line);
  }

  cairo_t* cr_;
  double now_;
  WebPagePainter* pagePainter_;
  double scale_;
  // An Image drawn several times in one picture is converted to a surface only once.
  std::map<const Image*, SurfacePtr> images_;
  std::vector<std::string> notes_;
};

void Canvas::drawView(const View& view) {
  // Alert views are left out here because render() draws the last visible alert on its own, over
  // everything else.
  if (view.isHidden() || dynamic_cast<const AlertView*>(&view)) return;
  LayerPresentation s = PresentationOf(view.layer(), now_);
  // A fully transparent view is skipped along with all its subviews.
  if (s.opacity <= 0) return;
  double w = s.bounds.size.width, h = s.bounds.size.height;
  cairo_save(cr_);
  // The transform turns about the anchor: move to position, transform, then step back by anchor ×
  // size, so with anchor (0.5, 0.5) a 100×40 view starts 50 left of and 20 above its position.
  cairo_translate(cr_, s.position.x, s.position.y);
  AffineTransform t = s.transform.affine();
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cr_, &m);
  cairo_translate(cr_, -s.anchorPoint.x * w, -s.anchorPoint.y * h);
  // A translucent view fades with everything in it as one picture.
  bool group = s.opacity < 1;
  if (group) cairo_push_group(cr_);

  // The inner save keeps the mask clip and the bounds-origin shift to content and subviews, so the
  // border below is drawn unclipped in the view's own coordinates.
  cairo_save(cr_);
  drawContent(view, s, w, h);
  const Layer& layer = view.layer();
  // The clip is set after the content is drawn, so it limits only the subviews; the background
  // already follows the corner radius itself.
  if (layer.masksToBounds()) {
    RoundedRect(cr_, 0, 0, w, h, layer.cornerRadius());
    cairo_clip(cr_);
  }
  // A non-zero bounds origin shifts the subviews the other way, e.g. bounds origin (0, 120) draws
  // them 120 points higher.
  cairo_translate(cr_, -s.bounds.origin.x, -s.bounds.origin.y);
  for (const auto& sub : view.subviews())
    if (sub) drawView(*sub);
  cairo_restore(cr_);

  // The border lies over the content and the subviews.
  if (layer.borderWidth() > 0) {
    if (auto c = ToRGBA(layer.borderColor())) {
      double bw = layer.borderWidth();
      // The stroke is centred on a rectangle inset by half its width, so the border stays inside
      // the view: width 2 on a 100-wide view covers 0 to 2 and 98 to 100.
      RoundedRect(cr_, bw / 2, bw / 2, w - bw, h - bw, std::max(0.0, layer.cornerRadius() - bw / 2));
      SetColor(cr_, *c);
      cairo_set_line_width(cr_, bw);
      cairo_stroke(cr_);
    }
  }
  if (group) {
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, s.opacity);
  }
  cairo_restore(cr_);
}

void Canvas::drawContent(const View& view, const LayerPresentation& s, double w, double h) {
  if (s.backgroundColor) {
    if (const auto& pattern = s.backgroundColor->patternImage()) {
      if (SurfacePtr tile = SurfaceFromBitmap(pattern->bitmap())) {
        cairo_save(cr_);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(tile.get());
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        // The pattern matrix maps points to image pixels, so a pattern at scale 2 puts two of its
        // pixels in each point.
        cairo_matrix_init_scale(&m, pattern->scale(), pattern->scale());
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(cr_, p);
        RoundedRect(cr_, 0, 0, w, h, view.layer().cornerRadius());
        cairo_fill(cr_);
        cairo_pattern_destroy(p);
        cairo_restore(cr_);
      }
    } else if (auto c = ToRGBA(s.backgroundColor); c && c->a > 0) {
      SetColor(cr_, *c);
      RoundedRect(cr_, 0, 0, w, h, view.layer().cornerRadius());
      cairo_fill(cr_);
    }
  }
  // One kind of content at most, checked in this order; a view of none of these kinds shows only
  // its background.
  if (auto* web = dynamic_cast<const WebView*>(&view)) {
    drawPage(*web, w, h);
  } else if (auto* button = dynamic_cast<const Button*>(&view)) {
    drawButton(*button, w, h);
  } else if (auto* imageView = dynamic_cast<const ImageView*>(&view)) {
    // Image views stretch their image over their bounds (scale to fill).
    if (const auto& image = imageView->displayedImage()) drawImage(*image, 0, 0, w, h);
  } else if (auto* textView = dynamic_cast<const TextView*>(&view)) {
    // A text view sets its text from the top left, inside its insets,
    // wrapped at its width.
    if (!textView->text().empty()) {
      TextStyle style;
      style.font = textView->font();
      style.color = ToRGBA(textView->textColor()).value_or(RGBA{0, 0, 0, 1});
      style.lines = 0;
      // The insets are 5 points at each side and 8 at the top; the box is exactly as tall as the
      // text, so the centring in drawText leaves it at the top.
      const double width = std::max(0.0, w - 10);
      Size size = measureText(textView->text(), style, width);
      drawText(textView->text(), style, Rect(5, 8, width, size.height));
    }
  } else if (auto* label = dynamic_cast<const Label*>(&view)) {
    if (label->text() && !label->text()->empty()) {
      TextStyle style;
      style.font = label->font();
      style.color = ToRGBA(label->textColor()).value_or(RGBA{0, 0, 0, 1});
      style.alignment = label->textAlignment();
      style.lines = label->numberOfLines();
      drawText(*label->text(), style, Rect(0, 0, w, h));
    }
  }
}

void Canvas::drawImage(const Image& image, double x, double y, double w, double h) {
  auto it = images_.find(&image);
  if (it == images_.end()) it = images_.emplace(&image, SurfaceFromBitmap(image.bitmap())).first;
  // A failed conversion stays cached as null, so the image is skipped for the rest of the picture;
  // zero or negative sizes also draw nothing.
  if (!it->second || w <= 0 || h <= 0) return;
  double pw = static_cast<double>(image.pixelWidth()), ph = static_cast<double>(image.pixelHeight());
  cairo_save(cr_);
  cairo_translate(cr_, x, y);
  // Scaling by size over pixel size maps the whole bitmap onto the box: 200×100 pixels into 100×50
  // points is a scale of 0.5.
  cairo_scale(cr_, w / pw, h / ph);
  cairo_set_source_surface(cr_, it->second.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  // Padding keeps the edges of a scaled image from fading into nothing.
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr_, 0, 0, pw, ph);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Canvas::drawButton(const Button& button, double w, double h) {
  if (auto bg = button.currentBackgroundImage()) drawImage(*bg, 0, 0, w, h);
  auto image = button.currentImage();
  auto title = button.currentTitle();
  // Image and title sit side by side, centred together; an image larger
  // than the button shrinks to fit, keeping its proportions.
  Size imageSize;
  if (image) {
    imageSize = image->size();
    // fit never exceeds 1: a 60×30 image in a 40×40 button gets 40/60 and becomes 40×20, while
    // smaller images keep their size.
    double fit = std::min({1.0, imageSize.width > 0 ? w / imageSize.width : 1.0,
                           imageSize.height > 0 ? h / imageSize.height : 1.0});
    imageSize = {imageSize.width * fit, imageSize.height * fit};
  }
  TextStyle style;
  style.font = button.titleLabel()->font();
  style.color = ToRGBA(button.currentTitleColor()).value_or(RGBA{1, 1, 1, 1});
  style.alignment = TextAlignment::kCenter;
  Size titleSize;
  bool hasTitle = title && !title->empty();
  // The title is measured in the width left beside the image, so a long title wraps or ellipsizes
  // instead of overlapping it.
  if (hasTitle) titleSize = measureText(*title, style, std::max(0.0, w - imageSize.width));
  // E.g. a 100-wide button with a 20-wide image and a 40-wide title starts both at x = 20.
  double x = (w - imageSize.width - titleSize.width) / 2;
  if (image) drawImage(*image, x, (h - imageSize.height) / 2, imageSize.width, imageSize.height);
  if (hasTitle) {
    // The box is one point wider than the measured title and sits right after the image, so left
    // alignment keeps the two together.
    style.alignment = TextAlignment::kLeft;
    drawText(*title, style, Rect(x + imageSize.width, 0, titleSize.width + 1, h));
  }
}

void Canvas::drawPage(const WebView& web, double w, double h) {
  auto request = web.request();
  if (!pagePainter_) {
    drawPageStandIn(web, w, h, "no page painter");
    note("the page in the web view is not drawn (no browser engine): its title and address "
         "stand in for it");
    return;
  }
  WebPagePaintRequest paint;
  // No request means an empty URL; the document and its content type come from the current page
  // only when there is one.
  paint.url = request ? request->url : std::string();
  if (const auto& page = web.currentPage()) {
    paint.html = page->document;
    paint.contentType = page->contentType;
  }
  paint.viewport = {w, h};
  paint.scale = scale_;
  // When several subviews are scroll views, the last one's offset is the one sent.
  for (const auto& sub : web.subviews())
    if (auto scroll = std::dynamic_pointer_cast<ScrollView>(sub)) paint.contentOffset = scroll->contentOffset();
  auto painted = pagePainter_->paint(paint);
  if (!painted || !painted->isValid()) {
    std::string why =
        painted ? std::string("the painter gave no pixels") : painted.error().localizedDescription();
    drawPageStandIn(web, w, h, "page not drawn");
    note("the page in the web view could not be drawn (" + why +
         "): its title and address stand in for it");
    return;
  }
  // The painted pixels become an Image at the screen's scale and are stretched over the view like
  // any other image.
  auto image = Image::imageWithBitmap(std::move(*painted), scale_);
  if (image) drawImage(*image, 0, 0, w, h);
}

void Canvas::drawPageStandIn(const WebView& web, double w, double h, const std::string& why) {
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_rectangle(cr_, 0, 0, w, h);
  cairo_fill(cr_);
  auto request = web.request();
  std::string title = web.title();
  std::string address = request ? request->url : std::string();
  // With neither title nor address, "Loading…" shows only while the view is loading; otherwise
  // nothing is written at the top.
  if (title.empty() && address.empty()) title = web.isLoading() ? "Loading…" : "";
  TextStyle heading;
  heading.font = Font::boldSystemFontOfSize(20);
  heading.lines = 0;
  // An empty title measures 0 high, so the address and caption move up by its height.
  Size th = measureText(title, heading, w - 32);
  if (!title.empty()) drawText(title, heading, Rect(16, 24, w - 32, th.height));
  TextStyle small;
  small.font = Font::systemFontOfSize(13);
  small.color = {0.25, 0.45, 0.75, 1};
  small.lines = 2;
  if (!address.empty()) drawText(address, small, Rect(16, 32 + th.height, w - 32, 36));
  TextStyle caption;
  caption.font = Font::systemFontOfSize(11);
  caption.color = {0.55, 0.55, 0.55, 1};
  caption.alignment = TextAlignment::kCenter;
  caption.lines = 2;
  // Just below the address, clear of the menu at the bottom of the screen.
  drawText(why + ": the page's title and address are shown", caption,
           Rect(16, 72 + th.height, w - 32, 30));
}

PangoLayout* Canvas::layoutText(const std::string& text, const TextStyle& style, double width) {
  PangoLayout* layout = pango_cairo_create_layout(cr_);
  // Metrics independent of the picture's scale, so that text wraps where
  // it would at any scale.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(layout);

  const std::string& name = style.font.fontName;
  // Names starting with ".SystemFont" use the system families alone; any other name is tried first
  // with them behind it.
  bool system = name.rfind(".SystemFont", 0) == 0;
  std::string families = system ? kSystemFamilies : name + "," + kSystemFamilies;
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, families.c_str());
  // Bold is taken from the name alone: any name containing "Bold" gets bold weight.
  if (name.find("Bold") != std::string::npos) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
  // Sizes under one point are raised to one; the absolute size is in Cairo user units, which the
  // screen scale then turns into pixels.
  pango_font_description_set_absolute_size(desc, std::max(1.0, style.font.pointSize) * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);

  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  // A width of zero or less leaves the layout unbounded, so the text never wraps.
  if (width > 0) pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  if (style.lines > 0) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // A negative height is a line count in Pango: lines = 2 allows at most two lines, the last
    // ending in an ellipsis.
    pango_layout_set_height(layout, -static_cast<int>(style.lines));
  }
  switch (style.alignment) {
    case TextAlignment::kCenter:
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
      break;
    case TextAlignment::kRight:
      pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
      break;
    // Justified text keeps Pango's default left alignment for its last line.
    case TextAlignment::kJustified:
      pango_layout_set_justify(layout, TRUE);
      break;
    default:
      break;
  }
  return layout;
}

Size Canvas::measureText(const std::string& text, const TextStyle& style, double width) {
  if (text.empty()) return {};
  PangoLayout* layout = layoutText(text, style, width);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return {static_cast<double>(logical.width) / PANGO_SCALE,
          static_cast<double>(logical.height) / PANGO_SCALE};
}

void Canvas::drawText(const std::string& text, const TextStyle& style, const Rect& box) {
  if (text.empty() || box.size.width <= 0) return;
  PangoLayout* layout = layoutText(text, style, box.size.width);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double height = static_cast<double>(logical.height) / PANGO_SCALE;
  cairo_save(cr_);
  // Centred vertically: a 20-high box with 15-high text starts 2.5 down, and text taller than the
  // box starts above it.
  cairo_move_to(cr_, box.origin.x, box.origin.y + (box.size.height - height) / 2);
  SetColor(cr_, style.color);
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  g_object_unref(layout);
}

void Canvas::drawStatusBar(const Screen& screen, StatusBarStyle style) {
  RGBA ink = style == StatusBarStyle::kLightContent ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1};
  auto device = Device::current();
  std::string carrier = "Orvik";
  if (device) {
    switch (device->networkState()) {
      case NetworkState::kWifi:
        carrier += "  Wi-Fi";
        break;
      case NetworkState::kCellular:
        carrier += "  3G";
        break;
      default:
        carrier = "No Service";
    }
  }
  // The device clock's time of day (UTC): what a viewer of the picture
  // needs is that it moves with the clock, not the time zone.
  auto seconds = static_cast<long long>(std::floor(now_));
  // The double modulo keeps times before the epoch within a day: −60 seconds gives 86340, shown as
  // 23:59.
  long long day = ((seconds % 86400) + 86400) % 86400;
  char time[8];
  std::snprintf(time, sizeof time, "%02lld:%02lld", day / 3600, day / 60 % 60);

  TextStyle left;
  left.font = Font::systemFontOfSize(12);
  left.color = ink;
  drawText(carrier, left, Rect(6, 0, screen.width / 2 - 30, kStatusBarHeight));
  TextStyle centre = left;
  centre.font = Font::boldSystemFontOfSize(12);
  centre.alignment = TextAlignment::kCenter;
  drawText(time, centre, Rect(screen.width / 2 - 40, 0, 80, kStatusBarHeight));
  // The battery: an outline, its charge and the terminal.
  double bx = screen.width - 31, by = 6.5;
  SetColor(cr_, ink);
  cairo_set_line_width(cr_, 1);
  RoundedRect(cr_, bx, by, 22, 9, 2);
  cairo_stroke(cr_);
  cairo_rectangle(cr_, bx + 2, by + 2, 18, 5);
  cairo_fill(cr_);
  cairo_rectangle(cr_, bx + 22.5, by + 3, 1.5, 3);
  cairo_fill(cr_);
  TextStyle right = left;
  right.alignment = TextAlignment::kRight;
  // The percentage box ends 4 points left of the battery outline.
  drawText("100%", right, Rect(bx - 60, 0, 56, kStatusBarHeight));
}

void Canvas::drawAlert(const AlertView& alert, const Screen& screen) {
  cairo_set_source_rgba(cr_, 0, 0, 0, 0.4);
  cairo_paint(cr_);
  constexpr double kWidth = 270, kButtonHeight = 44;
  TextStyle title;
  title.font = Font::boldSystemFontOfSize(17);
  title.alignment = TextAlignment::kCenter;
  title.lines = 0;
  TextStyle message = title;
  message.font = Font::systemFontOfSize(13);
  std::string titleText = alert.title().value_or("");
  std::string messageText = alert.message().value_or("");
  Size ts = measureText(titleText, title, kWidth - 32);
  Size ms = measureText(messageText, message, kWidth - 32);
  // The text block is 20 points of margin, the title, a 4-point gap only when both texts are
  // present, the message, and 20 points more.
  double textHeight = 20 + ts.height + (ts.height > 0 && ms.height > 0 ? 4 : 0) + ms.height + 20;
  const auto& buttons = alert.buttonTitles();
  // Exactly two buttons share one row; any other number stacks one per row.
  bool sideBySide = buttons.size() == 2;
  double buttonsHeight =
      buttons.empty() ? 0 : kButtonHeight * (sideBySide ? 1 : static_cast<double>(buttons.size()));
  double height = textHeight + buttonsHeight;
  double x = (screen.width - kWidth) / 2, y = (screen.height - height) / 2;

  cairo_set_source_rgba(cr_, 0.97, 0.97, 0.97, 1);
  RoundedRect(cr_, x, y, kWidth, height, 7);
  cairo_fill(cr_);
  drawText(titleText, title, Rect(x + 16, y + 20, kWidth - 32, ts.height));
  // The message is placed at the bottom of the text block, 20 points above the buttons.
  drawText(messageText, message,
           Rect(x + 16, y + textHeight - 20 - ms.height, kWidth - 32, ms.height));
  TextStyle label;
  label.font = Font::systemFontOfSize(17);
  label.color = {0, 0.478, 1, 1};
  label.alignment = TextAlignment::kCenter;
  cairo_set_line_width(cr_, 0.5);
  for (size_t i = 0; i < buttons.size(); ++i) {
    Rect r = sideBySide ? Rect(x + kWidth / 2 * static_cast<double>(i), y + textHeight,
                               kWidth / 2, kButtonHeight)
                        : Rect(x, y + textHeight + kButtonHeight * static_cast<double>(i), kWidth,
                               kButtonHeight);
    cairo_set_source_rgba(cr_, 0, 0, 0, 0.2);
    // A hairline above every button, plus a vertical one before the second of two side-by-side
    // buttons.
    cairo_move_to(cr_, r.origin.x, r.origin.y);
    cairo_line_to(cr_, r.origin.x + r.size.width, r.origin.y);
    if (sideBySide && i == 1) {
      cairo_move_to(cr_, r.origin.x, r.origin.y);
      cairo_line_to(cr_, r.origin.x, r.origin.y + r.size.height);
    }
    cairo_stroke(cr_);
    TextStyle style = label;
    // The cancel button is the bold one.
    if (static_cast<int64_t>(i) == alert.cancelButtonIndex())
      style.font = Font::boldSystemFontOfSize(17);
    drawText(buttons[i], style, r);
  }
}

}  // namespace

void Canvas::drawKeyboard(const Screen& screen) {
  // The keyboard's height comes from kKeyboardHeight, and it is drawn from the bottom edge up,
  // over whatever the windows drew there.
  const double h = kKeyboardHeight, top = screen.height - h, w = screen.width;
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, 0.82, 0.84, 0.86);
  cairo_rectangle(cr_, 0, top, w, h);
  cairo_fill(cr_);
  // Three rows of keys and the space bar, as the phone's keyboard lays them.
  const int rows[] = {10, 9, 7};
  const double keyW = (w - 4) / 10, keyH = 42, gap = 12;
  TextStyle letter;
  letter.font = Font::systemFontOfSize(16);
  letter.alignment = TextAlignment::kCenter;
  const char* letters[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  for (int r = 0; r < 3; ++r) {
    const double y = top + 8 + r * (keyH + gap);
    // Each row is centred on its own, so the row of 9 keys starts half a key in and the row of 7 a
    // key and a half in.
    const double x0 = (w - rows[r] * keyW) / 2;
    for (int k = 0; k < rows[r]; ++k) {
      cairo_set_source_rgb(cr_, 1, 1, 1);
      RoundedRect(cr_, x0 + k * keyW + 3, y, keyW - 6, keyH, 5);
      cairo_fill(cr_);
      drawText(std::string(1, letters[r][k]), letter, Rect(x0 + k * keyW + 3, y, keyW - 6, keyH));
    }
  }
  cairo_set_source_rgb(cr_, 1, 1, 1);
  // The space bar is a fourth row, half the screen wide and centred.
  RoundedRect(cr_, w * 0.25, top + 8 + 3 * (keyH + gap), w * 0.5, keyH, 5);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

Result<ScreenPicture> ScreenRenderer::render() const {
  auto device = Device::current();
  if (!device) return RenderFailure("there is no device");
  return render(device->screen());
}

Result<ScreenPicture> ScreenRenderer::render(const Screen& screen) const {
  // Pixel size is points times scale, rounded: 320×480 at scale 2 is 640×960; the negated test
  // also rejects NaN sizes.
  double pw = std::round(screen.width * screen.scale), ph = std::round(screen.height * screen.scale);
  if (!(pw >= 1 && ph >= 1) || pw * ph > static_cast<double>(kMaxImagePixels))
    return RenderFailure("the screen's size is out of range");
  SurfacePtr surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return RenderFailure(cairo_status_to_string(cairo_surface_status(surface.get())));
  cairo_t* cr = cairo_create(surface.get());
  // From here on everything is drawn in points.
  cairo_scale(cr, screen.scale, screen.scale);
  // What no window covers is the phone's black glass.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);

  Canvas canvas(cr, RunLoop::main().now(), painter_.get(), screen.scale);
  StatusBarStyle style = StatusBarStyle::kDefault;
  for (const auto& window : Window::windows()) {
    if (!window || window->isHidden()) continue;
    // Layout runs before drawing, so frames are current for this picture.
    window->layoutIfNeeded();
    canvas.drawView(*window);
    // Each visible key window with a root controller sets the style, so the last such window in
    // the list wins.
    if (window->isKeyWindow() && window->rootViewController())
      style = window->rootViewController()->preferredStatusBarStyle();
  }
  if (TextView::isKeyboardShown()) canvas.drawKeyboard(screen);
  canvas.drawStatusBar(screen, style);
  auto alerts = AlertView::visibleAlerts();
  // Only the last visible alert is drawn, over the status bar and everything else.
  if (!alerts.empty()) canvas.drawAlert(*alerts.back(), screen);

  // Cairo errors are sticky on the context, so one check after all the drawing catches a failure
  // anywhere in it.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS) return RenderFailure(cairo_status_to_string(status));
  ScreenPicture picture;
  picture.bitmap = BitmapFromSurface(surface.get());
  picture.notes = canvas.takeNotes();
  return picture;
}

Result<std::vector<std::string>> ScreenRenderer::writePNG(const std::filesystem::path& path) const {
  auto picture = render();
  if (!picture) return picture.error();
  auto png = EncodePNG(picture->bitmap);
  if (!png) return png.error();
  // The file is written with mode 0644; the notes go back only when rendering, encoding and
  // writing all succeed.
  if (auto s = WriteFileAtomically(path, *png, 0644); !s.ok()) return s.error();
  return std::move(picture->notes);
}

}  // namespace platform
