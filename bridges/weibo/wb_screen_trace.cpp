/*
 * Builds redacted copies of user-info dictionaries and sends screen events to the shared trace.
 * RedactedUserInfo checks each key with LooksSecret and otherwise passes the value through
 * RedactedValue. RedactedValue recurses back into RedactedUserInfo for nested dictionaries and
 * into each element of arrays, so secrets are replaced at every depth. TraceWeiboScreen puts what
 * and state first and then copies in the caller's extra fields.
 */
#include "bridges/weibo/wb_screen_trace.h"

#include "platform/foundation/text.h"
#include "platform/foundation/url.h"
#include "platform/runtime/trace.h"

namespace orvik::weibo {

namespace {

bool LooksSecret(const std::string& key) {
  const std::string lower = platform::ToLower(key);
  // Exempted before the word scan, since "code" would otherwise match it; "Error_Code" is exempt
  // too after lowering.
  if (lower == "error_code") return false;
  for (const char* word : {"token", "secret", "code", "key", "passw", "sign", "session"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

platform::Value RedactedValue(const platform::Value& value) {
  if (const auto* text = value.stringIf()) {
    // Addresses inside (a failing URL) lose their secrets as logs do.
    if (text->find("://") != std::string::npos) return platform::RedactURLsInText(*text);
    return value;
  }
  if (const auto* dict = value.dictionaryIf()) return RedactedUserInfo(*dict);
  if (const auto* array = value.arrayIf()) {
    platform::Array out;
    for (const auto& element : *array) out.push_back(RedactedValue(element));
    return out;
  }
  return value;
}

}  // namespace

platform::Dictionary RedactedUserInfo(const platform::Dictionary& info) {
  platform::Dictionary out;
  for (const auto& [key, value] : info)
    out.set(key, LooksSecret(key) ? platform::Value("<redacted>") : RedactedValue(value));
  return out;
}

void TraceWeiboScreen(const std::string& what, const std::string& state,
                      platform::Dictionary extra) {
  platform::Dictionary fields{{"what", platform::Value(what)}, {"state", platform::Value(state)}};
  for (auto& [key, value] : extra) fields.set(key, std::move(value));
  platform::Trace::shared().emit("screen", std::move(fields));
}

}  // namespace orvik::weibo
