/*
 * Takes URLs apart and resolves references through libcurl's URL handle API, copying each part
 * into owned strings and freeing libcurl's buffers, plus ASCII-only case and whitespace helpers.
 * SplitURL and ResolveURL each build a fresh handle that the deleter frees on every return path,
 * so no parser state is shared between calls.
 */
#include "platform/net/url_parts.h"

#include <curl/curl.h>

#include <memory>

namespace platform::net_internal {
namespace {

// Lets unique_ptr free a CURLU handle with curl_url_cleanup, so each early return in SplitURL and
// ResolveURL releases it.
struct URLHandleDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using URLHandle = std::unique_ptr<CURLU, URLHandleDeleter>;

// Copies one part out of the handle and frees libcurl's buffer. It is absent when libcurl reports
// an error for the part (for instance a part the URL lacks) or hands back no text; `flags` go
// straight to curl_url_get.
std::optional<std::string> Part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string result(text);
  curl_free(text);
  return result;
}

}  // namespace

// Parses once, then reads every field back from the parsed handle, so `url` is libcurl's
// normalised form rather than the input text.
std::optional<URLParts> SplitURL(std::string_view url) {
  // The parser takes a C string: embedded NULs would silently cut the URL.
  if (url.empty() || url.find('\0') != std::string_view::npos) return std::nullopt;
  // curl_url() can fail to allocate; that is treated like unparsable text.
  URLHandle u(curl_url());
  if (!u) return std::nullopt;
  // No guessing of schemes ("example.com" is not a URL here), but spaces and
  // other bytes a phone would escape are escaped rather than refused.
  std::string text(url);
  // CURLU_NON_SUPPORT_SCHEME lets schemes libcurl does not know through (ws, wss); callers check
  // the scheme themselves.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  URLParts parts;
  auto full = Part(u.get(), CURLUPART_URL);
  auto scheme = Part(u.get(), CURLUPART_SCHEME);
  auto host = Part(u.get(), CURLUPART_HOST);
  // An empty host counts as none, so a returned URLParts always has a non-empty host.
  if (!full || !scheme || !host || host->empty()) return std::nullopt;
  parts.url = *full;
  parts.scheme = AsciiLower(*scheme);
  parts.host = AsciiLower(*host);
  // Strips IPv6 brackets: "[::1]" becomes "::1". The size check leaves a bare "[]" as it stands.
  if (parts.host.size() > 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  // CURLU_DEFAULT_PORT makes libcurl supply the scheme's default (443 for https) when none is
  // written; with neither, the call is absent and port stays 0.
  if (auto port = Part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    // std::stoi throws on text that is not a number or is out of int range; the whole split then
    // fails rather than keeping a partial result.
    try {
      parts.port = std::stoi(*port);
    } catch (...) {
      return std::nullopt;
    }
  }
  // Both a missing path and an empty one end up as "/".
  parts.path = Part(u.get(), CURLUPART_PATH).value_or("/");
  if (parts.path.empty()) parts.path.assign(1, '/');
  parts.query = Part(u.get(), CURLUPART_QUERY).value_or("");
  // Only records whether a user name is present; the name itself is not kept.
  parts.hasUserInfo = Part(u.get(), CURLUPART_USER).has_value();
  return parts;
}

std::optional<std::string> ResolveURL(std::string_view base, std::string_view reference) {
  if (reference.find('\0') != std::string_view::npos) return std::nullopt;
  URLHandle u(curl_url());
  if (!u) return std::nullopt;
  std::string baseText(base), refText(reference);
  if (curl_url_set(u.get(), CURLUPART_URL, baseText.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  // Setting a relative URL on a parsed one resolves it (RFC 3986 section 5).
  if (curl_url_set(u.get(), CURLUPART_URL, refText.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK) {
    return std::nullopt;
  }
  return Part(u.get(), CURLUPART_URL);
}

// Folds only ASCII A–Z; every other byte, UTF-8 included, must match exactly. Different lengths
// are unequal before any byte is looked at.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Same ASCII-only folding as EqualsIgnoreCase, so the two agree on what matches.
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Trims only spaces and tabs; CR, LF and other whitespace stay.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace platform::net_internal
