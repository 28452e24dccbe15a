#include "platform/foundation/text.h"

#include <cstdint>

namespace platform {
namespace {

// One step of UTF-8 decoding. `length` is the number of bytes consumed (at
// least 1). An invalid or truncated sequence consumes exactly one byte and is
// reported as invalid, so that every byte of broken text is accounted for once,
// the way a decoder that substitutes U+FFFD per byte measures it.
struct CodePoint {
  char32_t value;
  size_t length;
  bool valid;
};

CodePoint DecodeAt(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, true};
  size_t need;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1, false};
  }
  if (s.size() - i <= need) return {0xFFFD, 1, false};
  for (size_t k = 1; k <= need; ++k) {
    const uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1, false};
  return {cp, need + 1, true};
}

size_t UnitsOf(const CodePoint& c) { return c.valid && c.value >= 0x10000 ? 2 : 1; }

void AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

size_t UTF16Length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    const CodePoint c = DecodeAt(utf8, i);
    units += UnitsOf(c);
    i += c.length;
  }
  return units;
}

std::string UTF16Prefix(std::string_view utf8, size_t units) {
  return UTF16Substring(utf8, 0, units);
}

std::string UTF16Substring(std::string_view utf8, size_t from, size_t length) {
  // Works on byte positions so that the result is a slice of the input: broken
  // bytes inside the range come out exactly as they went in.
  size_t unit = 0;
  size_t i = 0;
  // Skip to `from`. A pair that straddles `from` is not part of the range.
  while (i < utf8.size() && unit < from) {
    const CodePoint c = DecodeAt(utf8, i);
    unit += UnitsOf(c);
    i += c.length;
  }
  const size_t begin = i;
  const size_t limit = from > SIZE_MAX - length ? SIZE_MAX : from + length;
  while (i < utf8.size()) {
    const CodePoint c = DecodeAt(utf8, i);
    if (unit + UnitsOf(c) > limit) break;
    unit += UnitsOf(c);
    i += c.length;
  }
  return std::string(utf8.substr(begin, i - begin));
}

std::u16string ToUTF16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const CodePoint c = DecodeAt(utf8, i);
    i += c.length;
    if (c.value >= 0x10000) {
      const char32_t v = c.value - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c.value));
    }
  }
  return out;
}

std::string FromUTF16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;  // an unpaired surrogate has no UTF-8 form
    }
    AppendUTF8(out, u);
  }
  return out;
}

bool IsValidUTF8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const CodePoint c = DecodeAt(text, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

std::string ToLower(std::string_view ascii) {
  std::string out(ascii);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ToUpper(std::string_view ascii) {
  std::string out(ascii);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace platform
