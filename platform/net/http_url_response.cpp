/*
 * Reads the Content-Type, Content-Encoding and Content-Length headers of an answer head.
 * ParseContentType splits one Content-Type value, and the two Content-Type accessors call it
 * afresh each time.
 */
#include "platform/net/http_url_response.h"

#include <charconv>

#include "platform/net/url_parts.h"

namespace platform {

using net_internal::AsciiLower;
using net_internal::EqualsIgnoreCase;
using net_internal::TrimSpaces;

ContentType ParseContentType(std::string_view value) {
  ContentType result;
  size_t semicolon = value.find(';');
  std::string_view type = TrimSpaces(value.substr(0, semicolon));
  // A media type is "type/subtype"; anything else gives no MIME type.
  size_t slash = type.find('/');
  // Needs text on both sides of the slash and no inner space or tab: "text/html" passes, while
  // "text/" or "/html" leave mimeType absent.
  if (slash != std::string_view::npos && slash > 0 && slash + 1 < type.size() &&
      type.find_first_of(" \t", 0) == std::string_view::npos) {
    result.mimeType = AsciiLower(type);
  }
  // Walks the parameters one semicolon at a time, skips those without '=', and stops at the first
  // charset parameter: "text/html; q=1; Charset=\"UTF-8\"" gives charset "utf-8", while an empty
  // charset value leaves it absent.
  while (semicolon != std::string_view::npos) {
    value.remove_prefix(semicolon + 1);
    semicolon = value.find(';');
    std::string_view param = value.substr(0, semicolon);
    size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (!EqualsIgnoreCase(TrimSpaces(param.substr(0, eq)), "charset")) continue;
    std::string_view charset = TrimSpaces(param.substr(eq + 1));
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
      charset = charset.substr(1, charset.size() - 2);
    }
    if (!charset.empty()) result.charset = AsciiLower(charset);
    break;
  }
  return result;
}

std::optional<std::string> HTTPURLResponse::mimeType() const {
  auto value = headers.get("Content-Type");
  if (!value) return std::nullopt;
  return ParseContentType(*value).mimeType;
}

std::optional<std::string> HTTPURLResponse::textEncodingName() const {
  auto value = headers.get("Content-Type");
  if (!value) return std::nullopt;
  return ParseContentType(*value).charset;
}

int64_t HTTPURLResponse::expectedContentLength() const {
  // The loader decodes compressed bodies, so the wire length says nothing
  // about what the caller will receive.
  if (auto encoding = headers.get("Content-Encoding")) {
    auto e = TrimSpaces(*encoding);
    // Any coding other than identity means -1, even with a Content-Length present.
    if (!e.empty() && !EqualsIgnoreCase(e, "identity")) return -1;
  }
  auto value = headers.get("Content-Length");
  if (!value) return -1;
  std::string_view text = TrimSpaces(*value);
  int64_t length = -1;
  // The whole trimmed text must parse as a non-negative int64: "12abc", "-5", "+5" or a value past
  // int64's range all give -1.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (ec != std::errc() || end != text.data() + text.size() || length < 0) return -1;
  return length;
}

}  // namespace platform
