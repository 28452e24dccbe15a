// What a caller asks of the URL loading layer: one HTTP request with the
// options a phone's URL request carries (cache policy, cookies, time-out).
#ifndef ORVIK_PLATFORM_NET_URL_REQUEST_H_
#define ORVIK_PLATFORM_NET_URL_REQUEST_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {

// HTTP header fields in the order they were added. Names compare without
// regard to case, as HTTP requires; the spelling of the first addition is
// kept for the wire.
class HTTPHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HTTPHeaders() = default;
  HTTPHeaders(std::initializer_list<Field> fields);

  // The value of `name`; several fields of that name are joined with ", "
  // (as a phone's header dictionary shows them). Absent when there is none.
  std::optional<std::string> get(std::string_view name) const;
  // Every value of `name` separately (Set-Cookie must not be joined).
  std::vector<std::string> all(std::string_view name) const;
  bool contains(std::string_view name) const;
  // Replaces every field of `name` by one field (at the first one's place),
  // or appends when there is none.
  void set(std::string_view name, std::string value);
  // Appends another field, keeping the ones already there.
  void add(std::string name, std::string value);
  // Removes every field of `name`; returns whether there was one.
  bool remove(std::string_view name);

  const std::vector<Field>& fields() const { return fields_; }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  void clear() { fields_.clear(); }

  friend bool operator==(const HTTPHeaders&, const HTTPHeaders&) = default;

 private:
  std::vector<Field> fields_;
};

// How a load may use the URL cache (see URLCache).
enum class URLRequestCachePolicy {
  // Loads from the network unless the cache holds a fresh answer (one whose
  // Cache-Control max-age has not run out on the device clock).
  kUseProtocolCachePolicy,
  // Always loads from the network; the answer still refreshes the cache.
  kReloadIgnoringCacheData,
  // Uses a cached answer of any age; loads only when there is none.
  kReturnCacheDataElseLoad,
  // Uses a cached answer of any age and never touches the network: without
  // one the load fails with kURLErrorResourceUnavailable.
  kReturnCacheDataDontLoad,
};

// An aggregate so that call sites can name what they set:
//   URLRequest{.url = u, .method = "POST", .body = DataFromString(json)}
struct URLRequest {
  static constexpr double kDefaultTimeoutInterval = 60.0;

  std::string url{};
  std::string method = "GET";
  HTTPHeaders headers{};
  Data body{};
  // Seconds the whole load may take (connecting, sending, waiting, reading
  // the answer, every redirect hop included) before it fails with
  // kURLErrorTimedOut; a server that trickles its answer does not extend it.
  double timeoutInterval = kDefaultTimeoutInterval;
  URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::kUseProtocolCachePolicy;
  // Sends the stored cookies for the URL and stores the answer's Set-Cookie
  // fields (see CookieStorage).
  bool shouldHandleCookies = true;
  // Header fields that belong to the request's origin (a signature, an
  // application id): a redirect to another origin drops them, as it drops
  // Authorization, Proxy-Authorization and a Cookie the caller set.
  std::vector<std::string> originBoundHeaders{};

  std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
  void setHeader(std::string_view name, std::string value) { headers.set(name, std::move(value)); }
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_URL_REQUEST_H_
