// URL-argument escaping, the bridge's extension of the platform's text type.
// Only ov_stringByEscapingForURLArgument is used to build WeChat URLs; the
// others belong to the extension and keep its exact behaviour for callers.
#ifndef ORVIK_BRIDGES_WECHAT_URL_ARGUMENT_H_
#define ORVIK_BRIDGES_WECHAT_URL_ARGUMENT_H_

#include <optional>
#include <string>
#include <string_view>

namespace orvik::wechat::url_argument {

// Escapes (as UTF-8) everything but letters, digits and "-._~": every
// character a URL does not allow, plus "!*'();:@&=+$,/?%#[]", so the result
// is safe as one query value.
std::string ov_stringByEscapingForURLArgument(std::string_view text);

// Escapes only what a URL does not allow; reserved characters, "%" and "#"
// are left as they are.
std::string ov_stringByEscapingForURLArgumentOnly(std::string_view text);

// "+" becomes a space, then percent escapes are decoded as UTF-8. Absent when
// an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> ov_stringByUnescapingFromURLArgument(std::string_view text);

// As above, but first every "\X" or "\x" (backslash and the letter) becomes
// "%", which turns the "\x41" escapes of JSON-ish text into percent escapes.
std::optional<std::string> ov_stringByEncodeByJsonAndUrlEncode(std::string_view text);

}  // namespace orvik::wechat::url_argument

#endif  // ORVIK_BRIDGES_WECHAT_URL_ARGUMENT_H_
