/*
 * Decodes PNG, JPEG and GIF bytes into an RGBA bitmap, and encodes a bitmap as PNG or JPEG, on top
 * of libpng, libjpeg and giflib. DecodeImage sniffs the leading bytes to pick a decoder. Each
 * decoder checks the dimensions with TooLarge before it allocates pixels, and returns a read error
 * carrying the library's message. libjpeg, and libpng when writing, report failure by longjmp back
 * into the calling function. Those functions therefore declare their locals before setjmp and
 * release the library state in the jump branch. The encoders return a write error on failure.
 */
#include "platform/ui/image_codec.h"

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr int64_t kImageReadCorruptError = 259;  // the platform's "file is corrupt"
constexpr int64_t kImageWriteError = 512;

Error CorruptImage(const std::string& why) {
  return Error::WithMessage(kCocoaErrorDomain, kImageReadCorruptError,
                            "The image data could not be decoded: " + why);
}

Error WriteFailure(const std::string& why) {
  return Error::WithMessage(kCocoaErrorDomain, kImageWriteError,
                            "The image could not be encoded: " + why);
}

// A zero width or height counts as too large, so every accepted bitmap has pixels. Dividing
// instead of multiplying keeps the test itself from overflowing for huge header values.
bool TooLarge(size_t w, size_t h) { return w == 0 || h == 0 || w > kMaxImagePixels / h; }

std::string SizeText(size_t w, size_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// ---- PNG, through libpng's simplified interface (it keeps its own setjmp).

Result<Bitmap> DecodePNG(const Data& data) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // The simplified API parses the header here, and on failure its message field holds the reason.
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    return CorruptImage(std::string("PNG: ") + image.message);
  }
  // The size is checked before PNG_IMAGE_SIZE drives an allocation; png_image_free releases what
  // begin_read set up.
  if (TooLarge(image.width, image.height)) {
    png_image_free(&image);
    return CorruptImage("PNG: size " + SizeText(image.width, image.height) + " out of range");
  }
  // libpng converts any colour type and bit depth to 8-bit RGBA, so the buffer is width × height ×
  // 4 bytes, the Bitmap layout.
  image.format = PNG_FORMAT_RGBA;
  Bitmap bitmap;
  bitmap.width = image.width;
  bitmap.height = image.height;
  bitmap.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng derive the stride from the width and format. On success
  // finish_read releases its own state, so no free follows.
  if (!png_image_finish_read(&image, nullptr, bitmap.rgba.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return CorruptImage("PNG: " + why);
  }
  return bitmap;
}

// ---- JPEG. libjpeg reports errors by calling error_exit, which must not
// return: it jumps back to the decoder's setjmp. No object with a destructor
// is created between the setjmp and the end of the libjpeg calls.

struct JpegErrorManager {
  // `pub` must be the first member: cinfo->err points at it, and the handlers cast that pointer
  // back to the whole struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // Set by JpegEmitMessage and read only after decoding completes.
  bool truncated;
};

extern "C" void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  // Jumps to the setjmp in DecodeJPEG or EncodeJPEG, so libjpeg never regains control after a
  // fatal error.
  std::longjmp(err->jump, 1);
}

extern "C" void JpegEmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  // A stream that ends early decodes to grey filler: the data is incomplete,
  // and taking it for an image would hide the fault.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

void InitJpegErrors(JpegErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.emit_message = JpegEmitMessage;
  err.message[0] = '\0';
  err.truncated = false;
}

Result<Bitmap> DecodeJPEG(const Data& data) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  Bitmap bitmap;
  std::vector<uint8_t> row;
  bool cmyk = false;
  bool adobeInverted = false;
  std::string sizeProblem;

  // The error manager is attached and initialised before jpeg_create_decompress, because libjpeg
  // reports errors through cinfo.err from creation on.
  cinfo.err = &err.pub;
  InitJpegErrors(err);
  // setjmp returns 0 on the first pass and nonzero when JpegErrorExit jumps back; the message was
  // formatted just before the jump.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return CorruptImage(std::string("JPEG: ") + err.message);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  // TRUE demands an actual image, so a tables-only stream raises an error.
  jpeg_read_header(&cinfo, TRUE);
  if (TooLarge(cinfo.image_width, cinfo.image_height)) {
    sizeProblem = "JPEG: size " + SizeText(cinfo.image_width, cinfo.image_height) + " out of range";
    jpeg_destroy_decompress(&cinfo);
    return CorruptImage(sizeProblem);
  }
  // YCCK is decoded as CMYK too, since libjpeg converts YCCK to CMYK but not to RGB.
  cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  adobeInverted = cmyk && cinfo.saw_Adobe_marker;
  // JCS_EXT_RGBA has libjpeg write four bytes per pixel with opaque alpha straight into the
  // bitmap. CMYK instead goes through `row` and is converted by hand.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  bitmap.width = cinfo.output_width;
  bitmap.height = cinfo.output_height;
  bitmap.rgba.resize(bitmap.width * bitmap.height * 4);
  row.resize(bitmap.width * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each output row starts at scanline × width × 4, so RGB decoding needs no copy.
    uint8_t* out = &bitmap.rgba[size_t{cinfo.output_scanline} * bitmap.width * 4];
    JSAMPROW rows[1] = {cmyk ? row.data() : out};
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (cmyk) {
      for (size_t x = 0; x < bitmap.width; ++x) {
        unsigned c = row[x * 4], m = row[x * 4 + 1], y = row[x * 4 + 2], k = row[x * 4 + 3];
        if (!adobeInverted) {
          c = 255 - c;
          m = 255 - m;
          y = 255 - y;
          k = 255 - k;
        }
        // Inverted CMYK: each value is already (1 - ink), so the RGB channel
        // is the product with the inverted black.
        out[x * 4] = static_cast<uint8_t>(c * k / 255);
        out[x * 4 + 1] = static_cast<uint8_t>(m * k / 255);
        out[x * 4 + 2] = static_cast<uint8_t>(y * k / 255);
        // JPEG has no alpha, so converted pixels are opaque.
        out[x * 4 + 3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // Truncation is reported only after the decompressor has been destroyed, so the failure path
  // still frees libjpeg's state.
  if (err.truncated) return CorruptImage("JPEG: the data ends before the image does");
  return bitmap;
}

// ---- GIF: the first frame, composed onto a transparent canvas of the
// logical screen size.

struct GifSource {
  const Data* data;
  // Never exceeds the data size, because GifRead advances by at most the bytes left, so the
  // subtraction there cannot wrap.
  size_t offset;
};

extern "C" int GifRead(GifFileType* gif, GifByteType* buf, int len) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  // Near the end it returns fewer bytes than asked, down to 0.
  size_t n = std::min<size_t>(static_cast<size_t>(len), src->data->size() - src->offset);
  std::memcpy(buf, src->data->data() + src->offset, n);
  src->offset += n;
  return static_cast<int>(n);
}

Result<Bitmap> DecodeGIF(const Data& data) {
  GifSource src{&data, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, GifRead, &error);
  if (!gif) {
    // GifErrorString can return null for a code it does not know, hence the fallback text.
    const char* why = GifErrorString(error);
    return CorruptImage(std::string("GIF: ") + (why ? why : "cannot open"));
  }
  // Every failure after a successful open goes through `fail`, so the handle is always closed.
  auto fail = [&](std::string why) {
    int closeError = 0;
    DGifCloseFile(gif, &closeError);
    return CorruptImage("GIF: " + why);
  };
  // The logical screen is checked before DGifSlurp allocates any raster.
  size_t canvasW = gif->SWidth, canvasH = gif->SHeight;
  // A zero screen size skips this check; the canvas is then sized from the frame below.
  if (canvasW > 0 && canvasH > 0 && TooLarge(canvasW, canvasH)) {
    return fail("size " + SizeText(canvasW, canvasH) + " out of range");
  }
  // DGifSlurp reads every frame into memory, though only the first is drawn.
  if (DGifSlurp(gif) != GIF_OK) {
    const char* why = GifErrorString(gif->Error);
    return fail(why ? why : "cannot read");
  }
  if (gif->ImageCount < 1) return fail("no image in the file");
  const SavedImage& frame = gif->SavedImages[0];
  const GifImageDesc& desc = frame.ImageDesc;
  if (canvasW == 0 || canvasH == 0) {
    // Example: a frame at Left 5 with Width 20 gives a 25-pixel-wide canvas.
    canvasW = static_cast<size_t>(desc.Left) + desc.Width;
    canvasH = static_cast<size_t>(desc.Top) + desc.Height;
  }
  if (TooLarge(canvasW, canvasH))
    return fail("size " + SizeText(canvasW, canvasH) + " out of range");
  // The frame's local colour table takes precedence over the global one.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map) return fail("no colour table");
  int transparent = NO_TRANSPARENT_COLOR;
  GraphicsControlBlock gcb;
  // Without a graphics control block for frame 0, no index is transparent.
  if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;

  Bitmap bitmap;
  bitmap.width = canvasW;
  bitmap.height = canvasH;
  // Zero-filled, so canvas outside the frame and transparent pixels stay transparent black.
  bitmap.rgba.assign(canvasW * canvasH * 4, 0);
  for (int y = 0; y < desc.Height; ++y) {
    size_t cy = static_cast<size_t>(desc.Top) + y;
    // Parts of the frame that lie beyond the canvas are cropped.
    if (cy >= canvasH) break;
    for (int x = 0; x < desc.Width; ++x) {
      size_t cx = static_cast<size_t>(desc.Left) + x;
      if (cx >= canvasW) break;
      int index = frame.RasterBits[static_cast<size_t>(y) * desc.Width + x];
      // Indices past the colour table are left transparent rather than read out of range.
      if (index == transparent || index >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[index];
      uint8_t* out = &bitmap.rgba[(cy * canvasW + cx) * 4];
      out[0] = c.Red;
      out[1] = c.Green;
      out[2] = c.Blue;
      out[3] = 255;
    }
  }
  int closeError = 0;
  DGifCloseFile(gif, &closeError);
  return bitmap;
}

}  // namespace

std::optional<ImageFormat> SniffImageFormat(const Data& data) {
  // The eight-byte PNG signature.
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (data.size() >= sizeof kPng && std::memcmp(data.data(), kPng, sizeof kPng) == 0)
    return ImageFormat::kPNG;
  // The JPEG start-of-image marker followed by the 0xFF of the next marker.
  if (data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
    return ImageFormat::kJPEG;
  if (data.size() >= 6 &&
      (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0))
    return ImageFormat::kGIF;
  return std::nullopt;
}

Result<Bitmap> DecodeImage(const Data& data) {
  auto format = SniffImageFormat(data);
  if (!format) {
    // Empty input gets its own message.
    return CorruptImage(data.empty() ? "no data" : "not a PNG, JPEG or GIF file");
  }
  switch (*format) {
    case ImageFormat::kPNG:
      return DecodePNG(data);
    case ImageFormat::kJPEG:
      return DecodeJPEG(data);
    case ImageFormat::kGIF:
      return DecodeGIF(data);
  }
  // Reached only for an ImageFormat value outside the three cases.
  return CorruptImage("unknown format");
}

namespace {

// libpng reports errors through a longjmp back to the encoder; the message
// is kept for the error value.
struct PngWriteState {
  Data* out;
  char message[200];
};

extern "C" void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  // Each chunk libpng produces is appended to the output buffer.
  state->out->insert(state->out->end(), data, data + length);
}

extern "C" void PngFlush(png_structp) {}

extern "C" void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  // snprintf truncates to the buffer and always terminates it.
  std::snprintf(state->message, sizeof state->message, "%s", message);
  // Returns to the setjmp in EncodePNG, so libpng never resumes after the error.
  png_longjmp(png, 1);
}

extern "C" void PngWarning(png_structp, png_const_charp) {}

}  // namespace

Result<Data> EncodePNG(const Bitmap& bitmap) {
  if (!bitmap.isValid() || TooLarge(bitmap.width, bitmap.height))
    return WriteFailure("the bitmap is empty or malformed");
  Data out;
  // Screens are large flat areas with sharp edges: the "up" filter and a
  // fast deflate level with run-length matching keep them small, while
  // libpng's defaults (every filter tried on every row, level 6) spend
  // fifteen times as long for a file a few per cent smaller.
  out.reserve(bitmap.rgba.size() / 8);
  PngWriteState state{&out, {0}};
  // `state` is passed as the error pointer so PngError can reach the message buffer.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  if (!png) return WriteFailure("PNG: out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return WriteFailure("PNG: out of memory");
  }
  // The jump target is set only after both structs exist, so the jump branch always frees both.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return WriteFailure(std::string("PNG: ") + state.message);
  }
  // A custom writer sends the output into `out` instead of a FILE.
  png_set_write_fn(png, &state, PngWriteData, PngFlush);
  // 8 bits per channel RGBA, non-interlaced, matches the Bitmap layout row for row.
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width),
               static_cast<png_uint_32>(bitmap.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  const size_t stride = bitmap.width * 4;
  for (size_t y = 0; y < bitmap.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&bitmap.rgba[y * stride]));
  // Finishes the stream; `out` is complete only after this.
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Result<Data> EncodeJPEG(const Bitmap& bitmap, double quality) {
  if (!bitmap.isValid() || TooLarge(bitmap.width, bitmap.height))
    return WriteFailure("the bitmap is empty or malformed");
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // RGB without alpha, the three components libjpeg is given.
  std::vector<uint8_t> row(bitmap.width * 3);
  Data out;
  int q =
      static_cast<int>(std::lround(std::clamp(quality == quality ? quality : 0.0, 0.0, 1.0) * 100));

  cinfo.err = &err.pub;
  InitJpegErrors(err);
  // `buffer` belongs to libjpeg's memory destination, which allocates it with malloc, so it is
  // freed here as well as on success.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return WriteFailure(std::string("JPEG: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.width);
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // A quality of 0 is raised to 1, the lowest libjpeg accepts. TRUE forces baseline-compatible
  // quantisation tables.
  jpeg_set_quality(&cinfo, std::max(q, 1), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* in = &bitmap.rgba[size_t{cinfo.next_scanline} * bitmap.width * 4];
    for (size_t x = 0; x < bitmap.width; ++x) {
      unsigned a = in[x * 4 + 3];
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] = static_cast<uint8_t>((in[x * 4 + c] * a + 127) / 255);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // `buffer` and `size` are final only after jpeg_finish_compress.
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace platform
