/*
 * Wraps OpenSSL for digests, Base64, random bytes and RC4, and adds hex and UUID helpers around
 * them. Digest algorithms are fetched once into function-local statics and kept for the process.
 * RC4 comes from a private library context holding the legacy provider, and falls back to
 * RC4Portable when that context gives no cipher or the key is longer than 256 bytes. Random bytes
 * come from RAND_bytes, with std::random_device as the fallback, and the UUID functions build on
 * them.
 */
#include "platform/foundation/crypto.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <random>

namespace platform {
namespace {

// OpenSSL 3 looks an algorithm up by name on every use of EVP_md5() and
// friends; fetched once, the digest of a short text (a request signature)
// costs a fraction of that. The fetched algorithms live for the process.
const EVP_MD* FetchedDigest(const char* name, const EVP_MD* fallback) {
  // nullptr selects the default library context; when the fetch fails, the caller's EVP_md5() or
  // EVP_sha1() object is used instead.
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md ? md : fallback;
}

const EVP_MD* MD5Algorithm() {
  // A function-local static is initialised once even with concurrent callers, so the fetch happens
  // once per process.
  static const EVP_MD* md = FetchedDigest("MD5", EVP_md5());
  return md;
}

const EVP_MD* SHA1Algorithm() {
  static const EVP_MD* md = FetchedDigest("SHA1", EVP_sha1());
  return md;
}

Data Digest(const EVP_MD* md, const uint8_t* data, size_t size) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest yields empty Data rather than an error.
  if (EVP_Digest(data, size, out, &length, md, nullptr) != 1) return {};
  return Data(out, out + length);
}

// OpenSSL 3 keeps RC4 in its legacy provider. It is loaded into a library
// context of our own so that the process-wide default context (used by libcurl
// and everything else) keeps its default provider set untouched.
class LegacyCipher {
 public:
  // Created on first use and destroyed at static destruction, which frees the cipher and unloads
  // both providers.
  static const LegacyCipher& shared() {
    static const LegacyCipher instance;
    return instance;
  }
  const EVP_CIPHER* rc4() const { return rc4_; }

 private:
  LegacyCipher() {
    context_ = OSSL_LIB_CTX_new();
    if (!context_) return;
    legacy_ = OSSL_PROVIDER_load(context_, "legacy");
    default_ = OSSL_PROVIDER_load(context_, "default");
    // rc4_ stays null when the context or the legacy provider could not be created, and
    // RC4UsesOpenSSL reports exactly that.
    if (legacy_) rc4_ = EVP_CIPHER_fetch(context_, "RC4", nullptr);
  }
  ~LegacyCipher() {
    EVP_CIPHER_free(rc4_);
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    if (default_) OSSL_PROVIDER_unload(default_);
    OSSL_LIB_CTX_free(context_);
  }

  OSSL_LIB_CTX* context_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  EVP_CIPHER* rc4_ = nullptr;
};

std::optional<Data> RC4WithOpenSSL(const Data& key, const Data& data) {
  const EVP_CIPHER* cipher = LegacyCipher::shared().rc4();
  // Keys over 256 bytes return nullopt, so RC4 takes the portable path.
  if (!cipher || key.size() > 256) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // The cipher is chosen first and the key given last, because RC4's variable key length must be
  // set on the context before the key itself.
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1 ||
      EVP_EncryptInit_ex2(ctx.get(), nullptr, key.data(), nullptr, nullptr) != 1)
    return std::nullopt;
  Data out(data.size());
  size_t done = 0;
  // EVP_EncryptUpdate takes an int length; feed large inputs in slices.
  while (done < data.size()) {
    const int chunk = static_cast<int>(std::min<size_t>(data.size() - done, 1 << 30));
    int written = 0;
    // A stream cipher produces as many bytes as it consumes, so any other count is treated as
    // failure.
    if (EVP_EncryptUpdate(ctx.get(), out.data() + done, &written, data.data() + done, chunk) != 1 ||
        written != chunk)
      return std::nullopt;
    done += static_cast<size_t>(chunk);
  }
  return out;
}

// Gives the 6-bit value of a standard-alphabet character, and -1 for anything else, '=' included.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const Data& data) {
  // Four characters for each started group of three bytes: 5 bytes give 8 characters.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  if (data.empty()) return out;
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<Data> Base64Decode(std::string_view text) {
  // EVP_DecodeBlock neither rejects misplaced padding nor reports how much of
  // the output is padding, so the text is checked and compacted here first.
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') continue;
    compact.push_back(c);
  }
  // Text of only whitespace decodes to empty Data, not nullopt.
  if (compact.empty()) return Data();
  if (compact.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // Padding is only counted at the end; the loop below rejects any earlier '=', because
  // Base64Value refuses it.
  if (compact.back() == '=') padding = compact[compact.size() - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i < compact.size() - padding; ++i)
    if (Base64Value(compact[i]) < 0) return std::nullopt;
  // EVP_DecodeBlock writes three bytes per four characters and counts padding as zero bytes, so 8
  // characters with one '=' give 6 bytes, trimmed to 5.
  Data out(compact.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                                static_cast<int>(compact.size()));
  if (n < 0 || static_cast<size_t>(n) != out.size()) return std::nullopt;
  out.resize(out.size() - padding);
  return out;
}

Data MD5(const Data& data) { return Digest(MD5Algorithm(), data.data(), data.size()); }

Data SHA1(const Data& data) { return Digest(SHA1Algorithm(), data.data(), data.size()); }

std::string MD5Hex(std::string_view text, bool upper) {
  return HexEncode(Digest(MD5Algorithm(), reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                   upper);
}

std::string SHA1Hex(std::string_view text, bool upper) {
  return HexEncode(Digest(SHA1Algorithm(), reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                   upper);
}

std::string HexEncode(const Data& data, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (uint8_t b : data) {
    // High nibble first: 0xAB gives "ab", or "AB" with upper.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

Data RC4(const Data& key, const Data& data) {
  if (key.empty()) return {};
  // When the OpenSSL path returns nullopt (no cipher, a longer key or a failed call), the portable
  // code runs instead.
  if (auto out = RC4WithOpenSSL(key, data)) return std::move(*out);
  return RC4Portable(key, data);
}

Data RC4Portable(const Data& key, const Data& data) {
  if (key.empty()) return {};
  std::array<uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (size_t i = 0; i < 256; ++i) {
    // uint8_t arithmetic wraps modulo 256; because i only reaches 255, i % key.size() equals i for
    // keys over 256 bytes, so their later bytes have no effect.
    j = static_cast<uint8_t>(j + s[i] + key[i % key.size()]);
    std::swap(s[i], s[j]);
  }
  Data out(data.size());
  uint8_t a = 0, b = 0;
  for (size_t k = 0; k < data.size(); ++k) {
    a = static_cast<uint8_t>(a + 1);
    b = static_cast<uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    // Each output byte is the input XORed with the next keystream byte, so applying the same key
    // twice restores the data.
    out[k] = data[k] ^ s[static_cast<uint8_t>(s[a] + s[b])];
  }
  return out;
}

bool RC4UsesOpenSSL() { return LegacyCipher::shared().rc4() != nullptr; }

Data RandomBytes(size_t count) {
  Data out(count);
  if (count == 0) return out;
  bool ok = true;
  for (size_t done = 0; ok && done < count;) {
    // RAND_bytes takes an int count, so the request goes in slices of at most 2^30 bytes.
    const int chunk = static_cast<int>(std::min<size_t>(count - done, 1 << 30));
    ok = RAND_bytes(out.data() + done, chunk) == 1;
    done += static_cast<size_t>(chunk);
  }
  // A failure in any slice discards the whole buffer, and all of it is refilled below.
  if (ok) return out;
  // Only reached when OpenSSL cannot seed itself; the kernel's source is as good.
  std::random_device device;
  for (auto& b : out) b = static_cast<uint8_t>(device());
  return out;
}

std::array<uint8_t, 16> NewUUIDBytes() {
  std::array<uint8_t, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    Data fallback = RandomBytes(b.size());
    std::copy(fallback.begin(), fallback.end(), b.begin());
  }
  // Byte 6 keeps its low nibble under a 4 (0xFF becomes 0x4F); byte 8 keeps its low six bits under
  // binary 10 (0xFF becomes 0xBF).
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return b;
}

std::string NewUUIDString() {
  const auto bytes = NewUUIDBytes();
  const std::string hex = HexEncode(Data(bytes.begin(), bytes.end()), /*upper=*/true);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace platform
