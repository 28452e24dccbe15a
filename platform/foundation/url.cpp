/*
 * Parses URL text into its parts, resolves references against a base, and offers percent escaping
 * and decoding, query splitting and redaction for traces. Parse first rejects any text with a byte
 * IsURLCharacter refuses or a broken escape. It then peels the scheme, fragment, query and
 * authority off the text and keeps what remains as the path. Each URL keeps its full text, and
 * that text alone decides equality. Resolve merges parts as RFC 3986 describes, rebuilds a text
 * and runs it back through Parse, so a resolved URL passes the same checks. The redaction helpers
 * work on raw text and never call Parse, so they also handle text Parse would refuse.
 */
#include "platform/foundation/url.h"

#include <cctype>
#include <cstdint>

#include "platform/foundation/text.h"

namespace platform {
namespace {

bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1 marks a non-hex character; callers test for a negative result rather than a range.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Characters a URL may hold unescaped: RFC 3986's unreserved and reserved
// sets and '%' (which must start an escape).
bool IsURLCharacter(char c) {
  // Space, control characters, DEL and every byte with the top bit set (UTF-8 lead and
  // continuation bytes) are refused, so non-ASCII text has to be escaped first.
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return false;
    default:
      return true;
  }
}

// A letter first, then letters, digits, '+', '-' or '.'; "" and "1http" fail.
bool IsValidScheme(std::string_view s) {
  if (s.empty() || !IsAlpha(s[0])) return false;
  for (char c : s)
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

bool IsValidIPLiteral(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == 'v' || s[0] == 'V') return s.size() > 3 && s.find('.') != std::string_view::npos;
  // An optional zone ("%25eth0") after the address.
  const size_t zone = s.find('%');
  const std::string_view addr = s.substr(0, zone);
  if (addr.find(':') == std::string_view::npos) return false;
  for (char c : addr)
    if (HexValue(c) < 0 && c != ':' && c != '.') return false;
  return true;
}

// RFC 3986 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../" || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // Drops the last segment of out: "/b/c" becomes "/b", and out empties when it holds no '/'.
      const size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search starts at 1 so that the segment's own leading '/' is not taken as its end; one
      // segment moves to out with that slash.
      const size_t next = in.find('/', 1);
      const size_t n = next == std::string_view::npos ? in.size() : next;
      out.append(in.substr(0, n));
      in.remove_prefix(n);
    }
  }
  return out;
}

// Printable ASCII that keep accepts is copied. Every other byte becomes '%' plus two upper-case
// hex digits, so a space 0x20 becomes "%20" (0x20 >> 4 is 2, 0x20 & 0x0F is 0). keep is never
// asked about bytes outside 0x21..0x7E.
std::string Escape(std::string_view text, bool (*keep)(unsigned char, std::string_view),
                   std::string_view set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F && keep(u, set)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0x0F]);
    }
  }
  return out;
}

}  // namespace

std::optional<URL> URL::Parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The whole text is validated before any splitting, so no part can later hold a bad byte or a
  // broken escape. i + 2 >= size rejects a '%' in either of the last two positions: for "a%4", i
  // is 1 and 3 >= 3.
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsURLCharacter(text[i])) return std::nullopt;
    if (text[i] == '%' &&
        (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0))
      return std::nullopt;
  }

  URL url;
  url.text_ = std::string(text);
  std::string_view rest = text;

  // A scheme is what precedes a ':' that comes before any '/', '?' or '#'.
  const size_t colon = rest.find(':');
  // With no '/', '?' or '#' the bound is npos, so any ':' counts; "host:80" therefore parses as
  // scheme "host" with path "80". In "a/b:c" the ':' follows a '/', so there is no scheme.
  if (colon != std::string_view::npos && colon < rest.find_first_of("/?#")) {
    const std::string_view scheme = rest.substr(0, colon);
    if (!IsValidScheme(scheme)) return std::nullopt;
    url.scheme_ = std::string(scheme);
    rest.remove_prefix(colon + 1);
  }

  // The fragment is cut before the query is looked for, so "a#b?c" has fragment "b?c" and no
  // query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query_ = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  // The authority runs to the first '/', and that '/' starts the path. authority_ keeps any
  // userinfo.
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    url.authority_ = std::string(authority);

    // The last '@' splits userinfo from host, so "u@x@host" has userinfo "u@x". The password is
    // everything after the first ':' of the userinfo.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      const size_t c = userinfo.find(':');
      url.user_ = std::string(userinfo.substr(0, c));
      if (c != std::string_view::npos) url.password_ = std::string(userinfo.substr(c + 1));
    }
    std::string_view portText;
    bool hasPort = false;
    // A bracketed literal is the only host that keeps its ':' characters, and anything after ']'
    // must start with ':' for a port.
    if (!authority.empty() && authority[0] == '[') {
      const size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view literal = authority.substr(1, close - 1);
      if (!IsValidIPLiteral(literal)) return std::nullopt;
      url.host_ = std::string(literal);
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        hasPort = true;
        portText = after.substr(1);
      }
    } else {
      const size_t c = authority.find(':');
      url.host_ = std::string(authority.substr(0, c));
      // IsURLCharacter admits brackets, so a stray one in an unbracketed host is refused here.
      if (url.host_->find_first_of("[]") != std::string::npos) return std::nullopt;
      if (c != std::string_view::npos) {
        hasPort = true;
        portText = authority.substr(c + 1);
      }
    }
    // "host:" is an empty port, the same as none.
    if (hasPort && !portText.empty()) {
      // The five-digit cap keeps the int small before the range check: 99999 is the largest value
      // it can reach.
      if (portText.size() > 5) return std::nullopt;
      int port = 0;
      for (char c : portText) {
        if (!IsDigit(c)) return std::nullopt;
        port = port * 10 + (c - '0');
      }
      if (port > 65535) return std::nullopt;
      url.port_ = port;
    }
  }
  url.path_ = std::string(rest);
  return url;
}

std::optional<URL> URL::Resolve(const URL& base, std::string_view relative) {
  // The rebuilt text starts with the scheme, so a base without one cannot anchor a result. An
  // empty relative leaves r with no scheme, no authority and an empty path, which yields the base
  // without its fragment.
  if (!base.scheme_) return std::nullopt;
  URL r;
  if (!relative.empty()) {
    auto parsed = Parse(relative);
    if (!parsed) return std::nullopt;
    r = std::move(*parsed);
  }

  // RFC 3986 5.2.2, then the recomposition of 5.3.
  std::optional<std::string> scheme, authority, query;
  std::string path;
  if (r.scheme_) {
    scheme = r.scheme_;
    authority = r.authority_;
    path = RemoveDotSegments(r.path_);
    query = r.query_;
  } else {
    if (r.authority_) {
      authority = r.authority_;
      path = RemoveDotSegments(r.path_);
      query = r.query_;
    } else {
      if (r.path_.empty()) {
        path = base.path_;
        query = r.query_ ? r.query_ : base.query_;
      } else {
        if (r.path_[0] == '/') {
          path = RemoveDotSegments(r.path_);
        } else {
          std::string merged;
          if (base.authority_ && base.path_.empty()) {
            merged = "/" + r.path_;
          } else {
            // The base path is kept through its last '/': "../g" against "/b/c/d" merges to
            // "/b/c/../g", which becomes "/b/g".
            const size_t slash = base.path_.rfind('/');
            merged =
                (slash == std::string::npos ? std::string() : base.path_.substr(0, slash + 1)) +
                r.path_;
          }
          path = RemoveDotSegments(merged);
        }
        query = r.query_;
      }
      authority = base.authority_;
    }
    scheme = base.scheme_;
  }

  // Only r's fragment is written, so a base fragment never carries over. Reparsing fills every
  // part from the rebuilt text.
  std::string text = *scheme + ":";
  if (authority) text += "//" + *authority;
  text += path;
  if (query) text += "?" + *query;
  if (r.fragment_) text += "#" + *r.fragment_;
  return Parse(text);
}

std::string URL::origin() const {
  if (!scheme_ || !host_ || host_->empty()) return "";
  std::string out = *scheme_ + "://";
  out += host_->find(':') != std::string::npos ? "[" + *host_ + "]" : *host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

// Trailing slashes are skipped first: "/a/b/" gives "b" and "///" gives "/". A component that
// fails to decode is returned as written.
std::string URL::lastPathComponent() const {
  if (path_.empty()) return "";
  size_t end = path_.size();
  while (end > 0 && path_[end - 1] == '/') --end;
  if (end == 0) return "/";
  const size_t slash = path_.rfind('/', end - 1);
  const std::string raw = path_.substr(slash == std::string::npos ? 0 : slash + 1,
                                       end - (slash == std::string::npos ? 0 : slash + 1));
  return PercentDecode(raw).value_or(raw);
}

std::string URL::resourceSpecifier() const {
  // text_ starts with "scheme:" whenever scheme_ is set, so skipping the scheme's length plus one
  // leaves the rest.
  if (!scheme_) return text_;
  return text_.substr(scheme_->size() + 1);
}

std::string PercentEscape(std::string_view text, std::string_view escape) {
  return Escape(
      text,
      [](unsigned char c, std::string_view set) {
        // '%' is always escaped here, as is every byte in set; other printable ASCII stays.
        return c != '%' && set.find(static_cast<char>(c)) == std::string_view::npos;
      },
      escape);
}

std::string PercentEscapeAllowing(std::string_view text, std::string_view allowed) {
  return Escape(
      text,
      [](unsigned char c, std::string_view set) {
        // Only bytes in set stay, so '%' is escaped unless set contains it.
        return set.find(static_cast<char>(c)) != std::string_view::npos;
      },
      allowed);
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // "%4" and a trailing '%' fail. The bytes are checked as a whole at the end, so "%C3%A9"
    // passes while a lone "%C3" fails. '+' is left as it is.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (!IsValidUTF8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> FormDecode(std::string_view text) {
  // '+' becomes a space before decoding, so an escaped "%2B" still decodes to '+'.
  std::string spaced(text);
  for (char& c : spaced)
    if (c == '+') c = ' ';
  return PercentDecode(spaced);
}

std::vector<std::pair<std::string, std::string>> SplitQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  // pos <= size lets the piece after the last '&' be read; pos then passes size by one and the
  // loop ends. "a=1&&b" yields (a, 1) and (b, "").
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view piece = query.substr(pos, amp - pos);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(std::string(piece), std::string());
      else
        out.emplace_back(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
    }
    pos = amp + 1;
  }
  return out;
}

namespace {

// Query parameters whose values must never reach a trace or a log.
bool IsSecretParameter(std::string_view name) {
  // The match is case-insensitive and by substring, so "access_token", "apiKey" and "X-Signature"
  // all count, as does any name merely containing one of the words.
  std::string lower = ToLower(name);
  for (std::string_view word : {"token", "secret", "passw", "pwd", "sign", "key", "session",
                                "auth", "ticket", "code"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

namespace {

// "a=1&token=2" with the values of secret-looking names replaced.
void AppendRedactedPairs(std::string_view pairs, std::string& out) {
  // Every piece is kept, empty ones included, so the '&' layout is unchanged. Only the text after
  // a piece's first '=' is replaced, and a piece with no '=' is copied whole.
  bool first = true;
  while (true) {
    size_t amp = pairs.find('&');
    std::string_view pair = pairs.substr(0, amp);
    if (!first) out += '&';
    first = false;
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && IsSecretParameter(pair.substr(0, eq))) {
      out.append(pair.substr(0, eq + 1));
      out += "<redacted>";
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) break;
    pairs.remove_prefix(amp + 1);
  }
}

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Where a URL inside running text ends: at white space or at a character
// that text puts around a URL but a URL never holds unescaped.
bool EndsEmbeddedURL(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' ||
         c == '>' || c == '`';
}

}  // namespace

std::string RedactURLForTrace(std::string_view url) {
  std::string out;
  size_t schemeEnd = url.find("://");
  size_t authorityStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
  std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
  out.append(url.substr(0, authorityStart));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  out.append(authority);

  std::string_view rest = url.substr(authorityEnd);
  // The fragment is split off before '?' is looked for, so a '?' inside it is never taken as the
  // query start.
  size_t hash = rest.find('#');
  std::string_view fragment = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
  rest = rest.substr(0, hash);
  size_t question = rest.find('?');
  out.append(rest.substr(0, question));
  if (question != std::string_view::npos) {
    out += '?';
    AppendRedactedPairs(rest.substr(question + 1), out);
  }
  // A fragment of name=value pairs carries tokens as a query does (the
  // answers of web authorisation put them there).
  if (!fragment.empty() && fragment.find('=') != std::string_view::npos) {
    out += '#';
    AppendRedactedPairs(fragment.substr(1), out);
  } else {
    out.append(fragment);
  }
  return out;
}

std::string RedactURLsInText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  size_t search = 0;
  while (true) {
    size_t mark = text.find("://", search);
    if (mark == std::string_view::npos) break;
    size_t start = mark;
    while (start > copied && IsSchemeChar(text[start - 1])) --start;
    // A scheme starts with a letter.
    while (start < mark && !std::isalpha(static_cast<unsigned char>(text[start]))) ++start;
    size_t end = mark + 3;
    while (end < text.size() && !EndsEmbeddedURL(text[end])) ++end;
    if (start == mark) {  // "://" without a scheme before it
      // Nothing is copied here; the text from copied stays pending and goes out with the next URL
      // or the final append.
      search = mark + 3;
      continue;
    }
    out.append(text.substr(copied, start - copied));
    out += RedactURLForTrace(text.substr(start, end - start));
    copied = search = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace platform
