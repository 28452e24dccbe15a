// The head of an HTTP answer as the URL loading layer reports it.
#ifndef ORVIK_PLATFORM_NET_HTTP_URL_RESPONSE_H_
#define ORVIK_PLATFORM_NET_HTTP_URL_RESPONSE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/url_request.h"

namespace platform {

struct HTTPURLResponse {
  // The URL that answered: the request's URL, or the last one after
  // following redirects.
  std::string url{};
  int statusCode = 0;
  HTTPHeaders headers{};

  // The media type of Content-Type, lower-cased, without parameters
  // ("text/html"); absent without a usable Content-Type.
  std::optional<std::string> mimeType() const;
  // The charset parameter of Content-Type, lower-cased and unquoted
  // ("utf-8"); absent when not given.
  std::optional<std::string> textEncodingName() const;
  // Content-Length, or -1 when the length is not known in advance (absent,
  // malformed, or the body is content-encoded and will be decoded).
  int64_t expectedContentLength() const;
};

// Splits a Content-Type value into its media type and charset (both
// lower-cased); either may be absent.
struct ContentType {
  std::optional<std::string> mimeType;
  std::optional<std::string> charset;
};
ContentType ParseContentType(std::string_view value);

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_HTTP_URL_RESPONSE_H_
