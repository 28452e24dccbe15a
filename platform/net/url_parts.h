// URL and text helpers shared by the URL loading files. URLs are taken apart
// by libcurl's parser so that what the loader accepts is exactly what the
// transport will send.
#ifndef ORVIK_PLATFORM_NET_URL_PARTS_H_
#define ORVIK_PLATFORM_NET_URL_PARTS_H_

#include <optional>
#include <string>
#include <string_view>

namespace platform::net_internal {

struct URLParts {
  std::string url;     // normalised by the parser
  std::string scheme;  // lower-case
  std::string host;    // lower-case, IPv6 without brackets
  int port = 0;        // the scheme's default when not given
  std::string path;    // "/" at least
  std::string query;   // without '?', "" when absent
  bool hasUserInfo = false;
};

// Absent for text that is not an absolute URL with a host.
std::optional<URLParts> SplitURL(std::string_view url);
// Resolves a Location value against the URL it came from; absent when the
// result is not a URL.
std::optional<std::string> ResolveURL(std::string_view base, std::string_view reference);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string AsciiLower(std::string_view text);
std::string_view TrimSpaces(std::string_view text);

}  // namespace platform::net_internal

#endif  // ORVIK_PLATFORM_NET_URL_PARTS_H_
