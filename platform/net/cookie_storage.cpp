/*
 * Parses Set-Cookie values into HTTPCookie records, keeps them in a mutex-guarded vector with one
 * entry per name, domain and path, and answers which cookies a URL should receive.
 * storeCookiesFromResponse passes each Set-Cookie field through ParseSetCookie into setCookie.
 * cookiesForURL filters the stored entries by expiry, domain, path and scheme, then orders them by
 * path length and creation counter, and cookieHeaderForURL joins that list. Expiry is checked
 * against the device clock when cookies are read, so an expired entry stays in the vector until it
 * is replaced or deleted.
 */
#include "platform/net/cookie_storage.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>

#include "platform/device/app_context.h"
#include "platform/net/url_parts.h"
#include "platform/runtime/clock.h"

namespace platform {
namespace {

using net_internal::AsciiLower;
using net_internal::EqualsIgnoreCase;
using net_internal::SplitURL;
using net_internal::TrimSpaces;

bool IsIPAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// RFC 6265 section 5.1.3.
bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (IsIPAddress(host) || host.size() <= domain.size()) return false;
  return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265 section 5.1.4.
bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  // Here requestPath is strictly longer than cookiePath, so the index is in range: "/docs" matches
  // "/docs/a" but not "/docsets".
  return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

// "/a/b/c" gives "/a/b", "/a" gives "/" because last is 0, and an empty or relative path gives
// "/".
std::string DefaultPath(std::string_view requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  size_t last = requestPath.rfind('/');
  if (last == 0) return "/";
  return std::string(requestPath.substr(0, last));
}

bool IsExpired(const HTTPCookie& cookie, double now) {
  // A session cookie has no expires and never counts as expired; a time equal to now already does.
  return cookie.expires && *cookie.expires <= now;
}

bool SameSlot(const HTTPCookie& a, const HTTPCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

std::shared_ptr<CookieStorage> CookieStorage::shared() {
  return AppContext::Current()->get<CookieStorage>();
}

std::optional<HTTPCookie> CookieStorage::ParseSetCookie(std::string_view text, std::string_view url,
                                                        double now) {
  auto parts = SplitURL(url);
  if (!parts) return std::nullopt;
  // With no ';' the find returns npos, so the pair is the whole text and the attribute loop is
  // skipped.
  size_t semicolon = text.find(';');
  std::string_view pair = text.substr(0, semicolon);
  size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  HTTPCookie cookie;
  cookie.name = std::string(TrimSpaces(pair.substr(0, eq)));
  cookie.value = std::string(TrimSpaces(pair.substr(eq + 1)));
  if (cookie.name.empty()) return std::nullopt;
  cookie.domain = parts->host;
  cookie.path = DefaultPath(parts->path);

  std::optional<double> maxAgeExpiry, dateExpiry;
  // Each pass drops the segment just read and its ';'. The last attribute has no trailing ';', so
  // semicolon becomes npos and the loop ends after handling it.
  while (semicolon != std::string_view::npos) {
    text.remove_prefix(semicolon + 1);
    semicolon = text.find(';');
    std::string_view attribute = text.substr(0, semicolon);
    size_t aeq = attribute.find('=');
    std::string_view name = TrimSpaces(attribute.substr(0, aeq));
    std::string_view value =
        aeq == std::string_view::npos ? std::string_view() : TrimSpaces(attribute.substr(aeq + 1));
    if (EqualsIgnoreCase(name, "Domain")) {
      while (!value.empty() && value.front() == '.') value.remove_prefix(1);
      if (value.empty()) continue;
      std::string domain = AsciiLower(value);
      // A Domain that does not contain the request host rejects the whole cookie; it is not
      // silently narrowed to the host.
      if (!DomainMatches(parts->host, domain)) return std::nullopt;
      // Without a public-suffix list, refuse at least single-label domains
      // ("com") that are not the host itself.
      if (domain.find('.') == std::string::npos && domain != parts->host) return std::nullopt;
      cookie.domain = domain;
      cookie.hostOnly = false;
    } else if (EqualsIgnoreCase(name, "Path")) {
      if (!value.empty() && value.front() == '/') cookie.path = std::string(value);
    } else if (EqualsIgnoreCase(name, "Max-Age")) {
      long long seconds = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) {
        // Now 1000 and Max-Age=60 give 1060. Zero or a negative value gives now - 1, so setCookie
        // treats the cookie as a deletion. A value with trailing characters is ignored.
        maxAgeExpiry = seconds <= 0 ? now - 1 : now + static_cast<double>(seconds);
      }
    } else if (EqualsIgnoreCase(name, "Expires")) {
      std::string date(value);
      // curl_getdate returns -1 for a date it cannot read, and the attribute is then ignored.
      time_t t = curl_getdate(date.c_str(), nullptr);
      if (t != -1) dateExpiry = static_cast<double>(t);
    } else if (EqualsIgnoreCase(name, "Secure")) {
      cookie.secure = true;
    } else if (EqualsIgnoreCase(name, "HttpOnly")) {
      cookie.httpOnly = true;
    }
  }
  // Max-Age wins over Expires whichever comes first in the text.
  cookie.expires = maxAgeExpiry ? maxAgeExpiry : dateExpiry;
  return cookie;
}

void CookieStorage::storeCookiesFromResponse(std::string_view url, const HTTPHeaders& headers) {
  double now = DeviceClock().now();
  // Every field of one answer is judged at the same instant; one that does not parse is skipped
  // without affecting the others.
  for (const auto& text : headers.all("Set-Cookie")) {
    if (auto cookie = ParseSetCookie(text, url, now)) setCookie(std::move(*cookie));
  }
}

void CookieStorage::setCookie(HTTPCookie cookie) {
  // Lower-casing here keeps the slot comparison and the lower-case lookups in cookiesForURL and
  // deleteCookie consistent.
  cookie.domain = AsciiLower(cookie.domain);
  bool expired = IsExpired(cookie, DeviceClock().now());
  std::lock_guard lock(mu_);
  auto it = std::find_if(cookies_.begin(), cookies_.end(),
                         [&](const Stored& s) { return SameSlot(s.cookie, cookie); });
  if (expired) {
    if (it != cookies_.end()) cookies_.erase(it);
    return;
  }
  if (it != cookies_.end()) {
    // Replacing keeps the original creation order (RFC 6265 section 5.3).
    it->cookie = std::move(cookie);
  } else {
    // The counter advances only for a new slot and is the tiebreak in cookiesForURL's ordering.
    cookies_.push_back({std::move(cookie), nextCreated_++});
  }
}

std::vector<HTTPCookie> CookieStorage::cookiesForURL(std::string_view url) const {
  {
    // Every request asks: an empty jar answers without taking the URL apart.
    std::lock_guard lock(mu_);
    if (cookies_.empty()) return {};
  }
  // The URL is split outside the lock, so a slow parse does not block other threads.
  auto parts = SplitURL(url);
  if (!parts) return {};
  double now = DeviceClock().now();
  std::vector<Stored> matches;
  {
    std::lock_guard lock(mu_);
    for (const auto& stored : cookies_) {
      const HTTPCookie& c = stored.cookie;
      if (IsExpired(c, now)) continue;
      // A host-only cookie needs the exact host; any other cookie accepts subdomains through
      // DomainMatches.
      if (c.hostOnly ? parts->host != c.domain : !DomainMatches(parts->host, c.domain)) continue;
      if (!PathMatches(parts->path, c.path)) continue;
      if (c.secure && parts->scheme != "https") continue;
      matches.push_back(stored);
    }
  }
  // Path "/a/b" comes before "/a"; cookies with equally long paths keep oldest-first order through
  // created.
  std::stable_sort(matches.begin(), matches.end(), [](const Stored& a, const Stored& b) {
    if (a.cookie.path.size() != b.cookie.path.size()) {
      return a.cookie.path.size() > b.cookie.path.size();
    }
    return a.created < b.created;
  });
  std::vector<HTTPCookie> result;
  result.reserve(matches.size());
  // matches holds copies made under the lock, so moving out of them leaves the stored cookies
  // untouched.
  for (auto& m : matches) result.push_back(std::move(m.cookie));
  return result;
}

std::optional<std::string> CookieStorage::cookieHeaderForURL(std::string_view url) const {
  auto cookies = cookiesForURL(url);
  if (cookies.empty()) return std::nullopt;
  std::string header;
  for (const auto& c : cookies) {
    // Only name=value pairs go into the header, joined by "; ", and attributes are left out.
    if (!header.empty()) header += "; ";
    header += c.name;
    header += '=';
    header += c.value;
  }
  return header;
}

std::vector<HTTPCookie> CookieStorage::cookies() const {
  double now = DeviceClock().now();
  std::lock_guard lock(mu_);
  std::vector<HTTPCookie> result;
  for (const auto& stored : cookies_) {
    // Storage order is first-stored order, because a replacement keeps its original slot.
    if (!IsExpired(stored.cookie, now)) result.push_back(stored.cookie);
  }
  return result;
}

bool CookieStorage::deleteCookie(std::string_view name, std::string_view domain,
                                 std::string_view path) {
  std::string lower = AsciiLower(domain);
  std::lock_guard lock(mu_);
  // Name and path must match exactly and the domain is lower-cased first; the result is true only
  // if something was removed.
  return std::erase_if(cookies_, [&](const Stored& s) {
           return s.cookie.name == name && s.cookie.domain == lower && s.cookie.path == path;
         }) > 0;
}

void CookieStorage::removeAll() {
  std::lock_guard lock(mu_);
  cookies_.clear();
}

}  // namespace platform
