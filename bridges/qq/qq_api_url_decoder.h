// Takes a QQ URL apart. Query values stay as they are in the URL (Base64
// needs no percent-decoding); a later duplicate key wins.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_URL_DECODER_H_
#define ORVIK_BRIDGES_QQ_QQ_API_URL_DECODER_H_

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/url.h"

namespace orvik::qq {

class QQApiURLDecoder {
 public:
  static std::optional<QQApiURLDecoder> decoderWithUrl(const std::optional<platform::URL>& url);

  const std::optional<std::string>& scheme() const { return scheme_; }
  const std::optional<std::string>& host() const { return host_; }
  const std::string& path() const { return path_; }
  const std::map<std::string, std::string>& queryItem() const { return queryItem_; }
  // The item's value, absent when the query has no such key.
  std::optional<std::string> item(const std::string& key) const;

 private:
  std::optional<std::string> scheme_;
  std::optional<std::string> host_;
  std::string path_;
  std::map<std::string, std::string> queryItem_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_URL_DECODER_H_
