// URL parsing, percent escaping with a caller-given set of characters to
// escape, and decoding.
#ifndef ORVIK_PLATFORM_FOUNDATION_URL_H_
#define ORVIK_PLATFORM_FOUNDATION_URL_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A parsed absolute or relative URL, kept with its original text. Parts that
// are absent in the text are std::nullopt (an empty query "?" is "" not absent).
class URL {
 public:
  // Returns nullopt for text that is not a URL: empty, a byte outside printable
  // ASCII (spaces, control characters, unescaped UTF-8), one of the characters
  // that must always be escaped (" < > \ ^ ` { | }), a '%' not followed by two
  // hex digits, a bad scheme, a bad IPv6 literal or a bad port. The platform's
  // URL parser refuses the same texts.
  static std::optional<URL> Parse(std::string_view text);
  // Resolves `relative` against `base` (RFC 3986 section 5).
  static std::optional<URL> Resolve(const URL& base, std::string_view relative);

  const std::string& absoluteString() const { return text_; }
  const std::optional<std::string>& scheme() const { return scheme_; }
  const std::optional<std::string>& user() const { return user_; }
  const std::optional<std::string>& password() const { return password_; }
  // The host as written; an IPv6 literal without its brackets. "" when the
  // authority is empty ("file:///tmp").
  const std::optional<std::string>& host() const { return host_; }
  std::optional<int> port() const { return port_; }
  // The path as written (still percent-escaped); "" when there is none.
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // "scheme://host[:port]" or "" without a host.
  std::string origin() const;
  // The last path component, percent-decoded (as written when it does not
  // decode); "/" for the root path, "" without a path.
  std::string lastPathComponent() const;
  // The text after "scheme:", e.g. "//app/wx123/" for "weixin://app/wx123/".
  std::string resourceSpecifier() const;

  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
  std::optional<std::string> scheme_, authority_, user_, password_, host_, query_, fragment_;
  std::optional<int> port_;
  std::string path_;
};

// Escapes every byte of `text` that is a member of `escape`, every byte that
// is not printable ASCII (space, control characters, DEL and UTF-8 bytes are
// always escaped), and '%' itself, as %XX with upper-case hex digits.
std::string PercentEscape(std::string_view text, std::string_view escape);
// Escapes everything except the characters in `allowed` (bytes outside
// printable ASCII are always escaped).
std::string PercentEscapeAllowing(std::string_view text, std::string_view allowed);
// Decodes %XX sequences; nullopt when a sequence is malformed or the result is
// not valid UTF-8 (as the platform's decoding returns nil).
std::optional<std::string> PercentDecode(std::string_view text);
// As above but also turns '+' into a space (form encoding).
std::optional<std::string> FormDecode(std::string_view text);

// Common character sets.
inline constexpr std::string_view kUnreservedCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
// The RFC 3986 reserved characters.
inline constexpr std::string_view kReservedCharacters = ":/?#[]@!$&'()*+,;=";
// The RFC 2396 unreserved and reserved characters: what the platform's
// legal-URL escaping leaves as they are (PercentEscapeAllowing).
inline constexpr std::string_view kURLLegalCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'();/?:@&=+$,";
// The printable ASCII characters outside kURLLegalCharacters, for PercentEscape:
// PercentEscape(t, kURLIllegalCharacters) == PercentEscapeAllowing(t, kURLLegalCharacters).
inline constexpr std::string_view kURLIllegalCharacters = "\"#%<>[\\]^`{|}";

// Splits "a=1&b=2" into ordered (name, value) pairs, raw (not decoded), at
// the first '=' of each piece. A piece without '=' has an empty value; empty
// pieces ("a=1&&b=2", a trailing '&') are skipped.
std::vector<std::pair<std::string, std::string>> SplitQuery(std::string_view query);

// The URL as it may appear in a trace or a log: user and password removed,
// values of query (and fragment) parameters that look secret (tokens, keys,
// signatures, authorisation codes) replaced by "<redacted>".
std::string RedactURLForTrace(std::string_view url);
// A line of text (a log line) with every URL in it ("scheme://..." up to
// white space or a quote) redacted as RedactURLForTrace does.
std::string RedactURLsInText(std::string_view text);

}  // namespace platform

#endif  // ORVIK_PLATFORM_FOUNDATION_URL_H_
