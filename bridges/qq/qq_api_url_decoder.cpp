/*
 * Splits a URL into scheme, host, path and a map of query items, which item looks up by exact key;
 * an absent key gives nothing.
 */
#include "bridges/qq/qq_api_url_decoder.h"

namespace orvik::qq {

std::optional<QQApiURLDecoder> QQApiURLDecoder::decoderWithUrl(const std::optional<platform::URL>& url) {
  if (!url) return std::nullopt;
  QQApiURLDecoder decoder;
  decoder.scheme_ = url->scheme();
  decoder.host_ = url->host();
  decoder.path_ = url->path();
  if (const auto& query = url->query()) {
    size_t start = 0;
    while (start <= query->size()) {
      size_t end = query->find('&', start);
      if (end == std::string::npos) end = query->size();
      std::string_view piece(query->data() + start, end - start);
      // A piece without "=" names nothing and is skipped.
      if (size_t eq = piece.find('='); eq != std::string_view::npos) {
        // Only the first "=" splits, and a repeated key keeps its last value: "x=a=b&x=c" stores x
        // as "c", while "x=a=b" alone stores "a=b".
        decoder.queryItem_[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
      }
      start = end + 1;
    }
  }
  return decoder;
}

std::optional<std::string> QQApiURLDecoder::item(const std::string& key) const {
  auto it = queryItem_.find(key);
  if (it == queryItem_.end()) return std::nullopt;
  return it->second;
}

}  // namespace orvik::qq
