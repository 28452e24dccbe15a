/*
 * Splits a URL into scheme, host, path and a map of raw query items, and percent-decodes single
 * items only when they are asked for.
 */
#include "bridges/qq/tencent_url_decoder.h"

namespace orvik::qq {

std::optional<TencentUrlDecoder> TencentUrlDecoder::decoderWithUrl(const std::optional<platform::URL>& url) {
  if (!url) return std::nullopt;
  TencentUrlDecoder d;
  d.scheme_ = url->scheme().value_or("");
  d.host_ = url->host().value_or("");
  d.path_ = url->path();
  // Only a path of two or more characters loses its slash, so "/" stays "/" and "/share" becomes
  // "share".
  if (d.path_.size() >= 2 && d.path_.front() == '/') d.path_.erase(0, 1);
  if (const auto& query = url->query()) {
    size_t start = 0;
    // Pieces without "=" are dropped, so "a=1&b&a=2" keeps only a=2.
    while (start <= query->size()) {
      size_t end = query->find('&', start);
      if (end == std::string::npos) end = query->size();
      const std::string piece = query->substr(start, end - start);
      if (size_t eq = piece.find('='); eq != std::string::npos)
        d.query_[piece.substr(0, eq)] = piece.substr(eq + 1);
      start = end + 1;
    }
  }
  return d;
}

std::optional<std::string> TencentUrlDecoder::item(const std::string& key) const {
  auto it = query_.find(key);
  if (it == query_.end()) return std::nullopt;
  // When the value does not decode, its raw text comes back.
  if (auto decoded = platform::PercentDecode(it->second)) return decoded;
  return it->second;
}

}  // namespace orvik::qq
