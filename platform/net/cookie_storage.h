// The process-wide cookie jar: cookies from Set-Cookie answers, kept by
// domain and path and sent back with later requests (RFC 6265 matching,
// without a public-suffix list). Expiry is measured on the device clock.
#ifndef ORVIK_PLATFORM_NET_COOKIE_STORAGE_H_
#define ORVIK_PLATFORM_NET_COOKIE_STORAGE_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/url_request.h"

namespace platform {

struct HTTPCookie {
  std::string name;
  std::string value;
  // Lower-case host name without a leading dot.
  std::string domain;
  // True when the answer gave no Domain: only that exact host gets it back.
  bool hostOnly = true;
  std::string path = "/";
  // Seconds since 1970 on the device clock; absent for a session cookie.
  std::optional<double> expires;
  bool secure = false;
  bool httpOnly = false;

  friend bool operator==(const HTTPCookie&, const HTTPCookie&) = default;
};

class CookieStorage {
 public:
  // The running app's cookies (see platform::AppContext).
  static std::shared_ptr<CookieStorage> shared();

  // Parses one Set-Cookie value received from `url` at device time `now`.
  // Absent when the text is not a cookie or the answer may not set it (a
  // Domain the host is not inside).
  static std::optional<HTTPCookie> ParseSetCookie(std::string_view text, std::string_view url,
                                                  double now);

  // Stores every Set-Cookie field of an answer from `url`. A cookie that
  // arrives already expired removes the stored one of the same name, domain
  // and path. Thread-safe, as is every member.
  void storeCookiesFromResponse(std::string_view url, const HTTPHeaders& headers);
  // Stores (or replaces, by name + domain + path) one cookie; an expired
  // one only removes.
  void setCookie(HTTPCookie cookie);

  // The unexpired cookies to send to `url`: domain, path and secure
  // matched, longest path first, then oldest first.
  std::vector<HTTPCookie> cookiesForURL(std::string_view url) const;
  // "a=1; b=2" for `url`, or absent when no cookie applies.
  std::optional<std::string> cookieHeaderForURL(std::string_view url) const;

  // Every unexpired cookie, in the order they were first stored.
  std::vector<HTTPCookie> cookies() const;
  bool deleteCookie(std::string_view name, std::string_view domain, std::string_view path);
  void removeAll();

 private:
  struct Stored {
    HTTPCookie cookie;
    uint64_t created;
  };
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::vector<Stored> cookies_;
  uint64_t nextCreated_ = 0;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_COOKIE_STORAGE_H_
