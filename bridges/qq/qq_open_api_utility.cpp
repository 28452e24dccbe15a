/*
 * Wraps the platform Base64 encoder and decodes Base64 by hand; the UTF-8 helpers add a text
 * conversion on each side.
 */
#include "bridges/qq/qq_open_api_utility.h"

#include "platform/foundation/crypto.h"
#include "platform/foundation/text.h"

namespace orvik::qq {

namespace {

// Maps a character to its 6-bit value in the standard alphabet, or -1; '=' gives -1 and is handled
// by the caller.
int AlphabetIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string QQOpenApiUtility::base64EncodedStringWithData(const platform::Data& data) {
  return platform::Base64Encode(data);
}

std::optional<std::string> QQOpenApiUtility::base64EncodedStringWithUTF8String(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return platform::Base64Encode(platform::DataFromString(*text));
}

std::optional<platform::Data> QQOpenApiUtility::dataWithBase64EncodedString(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (c == '=' || AlphabetIndex(c) >= 0) kept.push_back(c);
  if (kept.empty() || kept.size() % 4 != 0) return std::nullopt;
  platform::Data out;
  out.reserve(kept.size() / 4 * 3);
  for (size_t i = 0; i < kept.size(); i += 4) {
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      int v = AlphabetIndex(kept[i + j]);
      // Padding counts as zero bits here; the extra bytes it yields are trimmed below.
      group = (group << 6) | static_cast<uint32_t>(v < 0 ? 0 : v);
    }
    out.push_back(static_cast<uint8_t>(group >> 16));
    out.push_back(static_cast<uint8_t>(group >> 8));
    out.push_back(static_cast<uint8_t>(group));
  }
  const size_t last = kept.size() - 4;
  // Only the last group's padding sets the length: for "TWE=" the group yields three bytes and the
  // '=' in fourth place drops one, leaving two; "xx==" drops two. An '=' earlier in the text just
  // decodes as zero bits.
  if (kept[last + 2] == '=') {
    out.resize(out.size() - 2);
  } else if (kept[last + 3] == '=') {
    out.resize(out.size() - 1);
  }
  return out;
}

std::optional<std::string> QQOpenApiUtility::UTF8StringWithBase64String(std::string_view text) {
  auto data = dataWithBase64EncodedString(text);
  if (!data) return std::nullopt;
  std::string s = platform::StringFromData(*data);
  // Bytes that decode but are not UTF-8 give absent rather than a mangled string.
  if (!platform::IsValidUTF8(s)) return std::nullopt;
  return s;
}

}  // namespace orvik::qq
