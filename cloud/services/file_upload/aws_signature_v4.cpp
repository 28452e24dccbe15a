/*
 * Computes AWS Signature Version 4 for one request and writes it into the request's headers.
 * signRequest adds the host, date and payload-hash headers, then builds the canonical request from
 * the method, the re-encoded path, the sorted query and every header (lower-cased and sorted).
 * That canonical request is hashed into the string to sign, which is signed with a key derived
 * from the secret through four HMAC steps. The helpers in the anonymous namespace do the encoding
 * and normalising each step needs.
 */
#include "cloud/services/file_upload/aws_signature_v4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <vector>

#include "platform/foundation/crypto.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"

namespace orvik {

using platform::Data;

namespace {

// One HMAC-SHA256 step over raw key bytes, so each derived key in signature is fed back in as it
// is; the result holds the digest's length in bytes.
Data HMACSHA256(const Data& key, const std::string& message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length);
  return Data(out, out + length);
}

// Drops leading and trailing spaces and tabs and turns each inner run into one space, as header
// values are canonicalised: " a \t b " becomes "a b"; an all-blank value becomes "".
std::string Trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  auto end = text.find_last_not_of(" \t");
  std::string out;
  // Runs of spaces inside a value count as one.
  bool space = false;
  for (char c : text.substr(begin, end - begin + 1)) {
    if (c == ' ' || c == '\t') {
      if (!space) out += ' ';
      space = true;
    } else {
      out += c;
      space = false;
    }
  }
  return out;
}

// RFC 3986 unreserved characters stay; everything else is %XX upper-case.
std::string URIEncode(std::string_view text, bool keepSlash) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Undoes %XX escapes so text that is already escaped is not escaped twice when URIEncode runs on
// it; a '%' not followed by two hex digits is kept as a literal character.
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits on '&', decodes and re-encodes each name and value, then sorts by name and then by value:
// "b=2&a=1&c" gives "a=1&b=2&c=". Empty parts, as from "&&", are skipped.
std::string CanonicalQuery(const std::optional<std::string>& query) {
  if (!query || query->empty()) return "";
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start <= query->size()) {
    size_t amp = query->find('&', start);
    std::string part = query->substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      std::string name = eq == std::string::npos ? part : part.substr(0, eq);
      std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
      pairs.emplace_back(URIEncode(PercentDecode(name), false), URIEncode(PercentDecode(value), false));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& [k, v] : pairs) out += (out.empty() ? "" : "&") + k + "=" + v;
  return out;
}

// The map lower-cases and sorts the names; a name given twice keeps one entry, its trimmed values
// joined with commas in field order.
std::map<std::string, std::string> CanonicalHeaderMap(const platform::URLRequest& request) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : request.headers.fields()) {
    std::string key = platform::ToLower(name);
    std::string trimmed = Trim(value);
    auto [it, fresh] = headers.emplace(key, trimmed);
    if (!fresh) it->second += "," + trimmed;
  }
  return headers;
}

}  // namespace

// Whole seconds only, in UTC: 0 gives "19700101T000000Z", sixteen characters, which is the length
// signRequest checks.
std::string AWSSignatureV4::amzDateForTime(double seconds) {
  std::time_t t = static_cast<std::time_t>(std::floor(seconds));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

std::string AWSSignatureV4::sha256Hex(const Data& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  return platform::HexEncode(Data(digest, digest + length));
}

std::string AWSSignatureV4::signedHeaders(const platform::URLRequest& request) {
  std::string out;
  for (const auto& [name, value] : CanonicalHeaderMap(request)) out += (out.empty() ? "" : ";") + name;
  return out;
}

std::string AWSSignatureV4::canonicalRequest(const platform::URLRequest& request,
                                             const std::string& payloadHash) {
  auto url = platform::URL::Parse(request.url);
  // A missing or empty path is signed as "/".
  std::string path = url && !url->path().empty() ? url->path() : "/";
  // S3 signs the path as sent, each segment encoded once.
  std::string canonicalPath = URIEncode(PercentDecode(path), true);
  std::string headers;
  for (const auto& [name, value] : CanonicalHeaderMap(request)) headers += name + ":" + value + "\n";
  return platform::ToUpper(request.method) + "\n" + canonicalPath + "\n" +
         CanonicalQuery(url ? url->query() : std::nullopt) + "\n" + headers + "\n" +
         signedHeaders(request) + "\n" + payloadHash;
}

std::string AWSSignatureV4::stringToSign(const std::string& canonical,
                                         const AWSSigningParameters& p) {
  // The first eight characters (the yyyyMMdd date) form the credential scope together with region
  // and service.
  std::string date = p.amzDate.substr(0, 8);
  return "AWS4-HMAC-SHA256\n" + p.amzDate + "\n" + date + "/" + p.region + "/" + p.service +
         "/aws4_request\n" + sha256Hex(platform::DataFromString(canonical));
}

std::string AWSSignatureV4::signature(const std::string& toSign, const AWSSigningParameters& p) {
  // The secret, prefixed with "AWS4", is chained through date, region, service and "aws4_request";
  // only the last key signs the string.
  Data key = HMACSHA256(platform::DataFromString("AWS4" + p.secretKey), p.amzDate.substr(0, 8));
  key = HMACSHA256(key, p.region);
  key = HMACSHA256(key, p.service);
  key = HMACSHA256(key, "aws4_request");
  return platform::HexEncode(HMACSHA256(key, toSign));
}

platform::Status AWSSignatureV4::signRequest(platform::URLRequest& request,
                                             const AWSSigningParameters& p) {
  auto url = platform::URL::Parse(request.url);
  if (!url || !url->host()) {
    return platform::Error::WithMessage("AWSSignatureV4", 1, "cannot sign a request without a host");
  }
  if (p.accessKey.empty() || p.secretKey.empty() || p.amzDate.size() != 16) {
    return platform::Error::WithMessage("AWSSignatureV4", 2, "missing credentials or signing time");
  }
  // An explicit Host header wins; otherwise the host and any explicit port come from the URL,
  // because the canonical request signs the Host header.
  if (!request.headers.contains("Host")) {
    std::string host = *url->host();
    if (url->port()) host += ":" + std::to_string(*url->port());
    request.setHeader("Host", host);
  }
  // Removed first: every header present is signed, so an old Authorization would otherwise be
  // signed into the new one.
  request.headers.remove("Authorization");
  request.setHeader("x-amz-date", p.amzDate);
  // The date and payload-hash headers are set before the canonical request is built so both are
  // among the signed headers; signedHeaders is computed again afterwards and matches the list
  // inside the canonical request.
  std::string payloadHash = sha256Hex(request.body);
  request.setHeader("x-amz-content-sha256", payloadHash);
  std::string canonical = canonicalRequest(request, payloadHash);
  std::string sig = signature(stringToSign(canonical, p), p);
  request.setHeader("Authorization", "AWS4-HMAC-SHA256 Credential=" + p.accessKey + "/" +
                                         p.amzDate.substr(0, 8) + "/" + p.region + "/" + p.service +
                                         "/aws4_request, SignedHeaders=" + signedHeaders(request) +
                                         ", Signature=" + sig);
  return platform::Status::OK();
}

}  // namespace orvik
