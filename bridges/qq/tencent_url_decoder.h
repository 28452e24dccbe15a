// Takes a Tencent app message URL apart: scheme, host, the path without its
// leading "/", and the query items (split at the first "="; a later key
// wins; values stay escaped).
#ifndef ORVIK_BRIDGES_QQ_TENCENT_URL_DECODER_H_
#define ORVIK_BRIDGES_QQ_TENCENT_URL_DECODER_H_

#include <map>
#include <optional>
#include <string>

#include "platform/foundation/url.h"

namespace orvik::qq {

class TencentUrlDecoder {
 public:
  static std::optional<TencentUrlDecoder> decoderWithUrl(const std::optional<platform::URL>& url);

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  const std::string& path() const { return path_; }
  const std::map<std::string, std::string>& queryItems() const { return query_; }
  // The item's value, percent-decoded when it decodes.
  std::optional<std::string> item(const std::string& key) const;

 private:
  std::string scheme_;
  std::string host_;
  std::string path_;
  std::map<std::string, std::string> query_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_URL_DECODER_H_
