// Base64, digests (MD5, SHA-1), RC4 and random UUIDs. Digests and the cipher
// come from OpenSSL.
#ifndef ORVIK_PLATFORM_FOUNDATION_CRYPTO_H_
#define ORVIK_PLATFORM_FOUNDATION_CRYPTO_H_

#include <optional>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {

std::string Base64Encode(const Data& data);
// Standard alphabet with padding; whitespace is skipped. nullopt on any other
// character or bad padding.
std::optional<Data> Base64Decode(std::string_view text);

Data MD5(const Data& data);
Data SHA1(const Data& data);
std::string MD5Hex(std::string_view text, bool upper = false);
std::string SHA1Hex(std::string_view text, bool upper = false);
std::string HexEncode(const Data& data, bool upper = false);

// RC4 keystream applied to data (encrypting and decrypting are the same).
// The key is 1 to 256 bytes (longer keys are used as the algorithm cycles them,
// through the portable implementation); an empty key is no key and gives an
// empty result.
Data RC4(const Data& key, const Data& data);
// The published algorithm written out, used when OpenSSL's legacy provider
// (where OpenSSL 3 keeps RC4) is not installed. Exposed so that tests hold
// both paths to the same vectors.
Data RC4Portable(const Data& key, const Data& data);
bool RC4UsesOpenSSL();

// Cryptographically random bytes.
Data RandomBytes(size_t count);

// The 16 bytes of a random (version 4, RFC 4122 variant) UUID.
std::array<uint8_t, 16> NewUUIDBytes();
// A random (version 4) UUID in canonical upper-case form,
// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
std::string NewUUIDString();

}  // namespace platform

#endif  // ORVIK_PLATFORM_FOUNDATION_CRYPTO_H_
