/*
 * Implements the four URL-argument conversions on the platform's percent escaping and decoding.
 * The two escapers differ only in the set of characters they leave as they are. The two unescapers
 * share the "+" to space step before decoding.
 */
#include "bridges/wechat/url_argument.h"

#include "platform/foundation/text.h"
#include "platform/foundation/url.h"

namespace orvik::wechat::url_argument {
namespace {

// Characters a URL may carry as they are: the unreserved and reserved sets of
// RFC 3986, plus "%" for escapes already present.
constexpr std::string_view kLegalInURL =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"
    ":/?#[]@!$&'()*+,;=%";

// "+" is replaced before decoding; doing it after would also turn a decoded "%2B" into a space.
std::optional<std::string> UnescapeAfter(std::string text) {
  return platform::PercentDecode(platform::ReplaceAll(text, "+", " "));
}

}  // namespace

std::string ov_stringByEscapingForURLArgument(std::string_view text) {
  return platform::PercentEscapeAllowing(text, platform::kUnreservedCharacters);
}

std::string ov_stringByEscapingForURLArgumentOnly(std::string_view text) {
  return platform::PercentEscapeAllowing(text, kLegalInURL);
}

std::optional<std::string> ov_stringByUnescapingFromURLArgument(std::string_view text) {
  return UnescapeAfter(std::string(text));
}

std::optional<std::string> ov_stringByEncodeByJsonAndUrlEncode(std::string_view text) {
  std::string spaced = platform::ReplaceAll(text, "+", " ");
  // Runs after the "+" step, so "\x41+b" becomes "%41 b" and then decodes to "A b".
  std::string percent = platform::ReplaceAll(platform::ReplaceAll(spaced, "\\X", "%"), "\\x", "%");
  return platform::PercentDecode(percent);
}

}  // namespace orvik::wechat::url_argument
