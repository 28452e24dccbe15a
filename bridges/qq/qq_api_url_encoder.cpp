/*
 * Builds a QQ URL by joining scheme, "://", host and path, adding each writable query item as
 * key=value&, then percent-escaping the whole text once before it is parsed.
 */
#include "bridges/qq/qq_api_url_encoder.h"

namespace orvik::qq {

namespace {

std::optional<std::string> QueryText(const platform::Value& v) {
  if (const std::string* s = v.stringIf()) return *s;
  if (v.isInteger()) return std::to_string(v.asInteger());
  if (v.isBoolean()) return v.asBoolean() ? "1" : "0";
  if (v.isReal()) {
    double d = v.asReal();
    // A real that holds a whole number is written as an integer: 3.0 becomes "3", while 2.5 goes
    // through std::to_string and becomes "2.500000".
    if (d == static_cast<double>(static_cast<int64_t>(d))) return std::to_string(static_cast<int64_t>(d));
    return std::to_string(d);
  }
  return std::nullopt;
}

}  // namespace

std::optional<platform::URL> QQApiURLEncoder::urlWithScheme_host_path_queryItem(
    const std::optional<std::string>& scheme, const std::optional<std::string>& host,
    const std::optional<std::string>& path, const platform::Dictionary& queryItem) {
  if (!scheme || scheme->empty()) return std::nullopt;
  std::string text = *scheme + "://" + host.value_or("") + path.value_or("");
  // With no items, no "?" is added, so nothing needs trimming before the parse.
  if (queryItem.empty()) return platform::URL::Parse(text);
  text += "?";
  for (const auto& [key, value] : queryItem) {
    auto v = QueryText(value);
    if (!v) continue;
    text += key + "=" + *v + "&";
  }
  std::string escaped = platform::PercentEscapeAllowing(text, platform::kURLLegalCharacters);
  escaped.pop_back();  // the last "&", or the "?" when no item could be written
  return platform::URL::Parse(escaped);
}

}  // namespace orvik::qq
