/*
 * Builds the backend's user secrets from OpenSSL primitives: random hex, SHA-256 hex and
 * PBKDF2-HMAC-SHA256 hex. SetPassword and CheckPassword store and verify salted password hashes in
 * a user's JSON fields. NewSession writes a "_Session" record keyed by the hash of a fresh token.
 */
#include "tools/cloud/user_credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace orvik::cloud {
namespace {

using json = nlohmann::json;

constexpr int kPasswordIterations = 100000;
// Records hashed before the count was kept used this many.
constexpr int kLegacyIterations = 1000;
// 365 days, or 31,536,000,000 ms, added to the creation time to give a session's expiresAt.
constexpr int64_t kSessionLifetimeMs = 365LL * 24 * 3600 * 1000;

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    // The high nibble comes first, so byte 0xAB becomes "ab"; n bytes always give 2n characters.
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> b(bytes);
  // Failure throws instead of returning a weak value; RandomHex(16) gives 32 characters.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("no random bytes");
  return Hex(b.data(), b.size());
}

std::string Sha256(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_sha256(), nullptr);
  return Hex(d, n);
}

std::string Pbkdf2(const std::string& password, const std::string& salt, int iterations) {
  // A 32-byte derived key, returned as 64 hex characters.
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                    iterations, EVP_sha256(), sizeof out, out);
  return Hex(out, sizeof out);
}

bool SameSecret(const std::string& a, const std::string& b) {
  // Texts of different length return false at once; only texts of equal length are compared in
  // constant time.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string NewSession(CloudStore& store, const std::string& userId, int64_t nowMs) {
  std::string token = RandomHex(16);
  store.create("_Session",
               {{"tokenHash", Sha256(token)}, {"user", userId}, {"expiresAt", nowMs + kSessionLifetimeMs}},
               nowMs);
  return token;
}

void SetPassword(json& fields, const std::string& password) {
  // The salt must be set first because the hash below reads it; its 32 hex characters themselves
  // are the salt bytes.
  fields["_salt"] = RandomHex(16);
  fields["_iterations"] = kPasswordIterations;
  fields["_hashedPassword"] = Pbkdf2(password, fields["_salt"], kPasswordIterations);
  // The plain password is dropped so that it is never stored.
  fields.erase("password");
}

bool CheckPassword(const json& fields, const std::string& password) {
  if (!fields.contains("_hashedPassword") || !fields.contains("_salt")) return false;
  // Records without "_iterations" fall back to 1000, so they still verify.
  int iterations = fields.value("_iterations", kLegacyIterations);
  return SameSecret(Pbkdf2(password, fields.value("_salt", ""), iterations), fields.value("_hashedPassword", ""));
}

}  // namespace orvik::cloud
