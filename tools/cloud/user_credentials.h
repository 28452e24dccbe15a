// Secrets of the backend's users: password hashes, session tokens and the
// random and digest helpers they are made of. Kept apart from the user
// endpoints because creating objects also creates sessions (a new "_User"
// signs in at once) and hashes passwords, and the object code must not reach
// up into the user endpoints for that.
#ifndef ORVIK_TOOLS_CLOUD_USER_CREDENTIALS_H_
#define ORVIK_TOOLS_CLOUD_USER_CREDENTIALS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/cloud/cloud_store.h"

namespace orvik::cloud {

// `bytes` random bytes as lower-case hex.
std::string RandomHex(size_t bytes);
// Lower-case hex SHA-256 of `text`; sessions are stored by this of their token.
std::string Sha256(const std::string& text);
std::string Pbkdf2(const std::string& password, const std::string& salt, int iterations);
// Compares in time independent of where the texts differ.
bool SameSecret(const std::string& a, const std::string& b);

// A new session for the user; returns its token.
std::string NewSession(CloudStore& store, const std::string& userId, int64_t nowMs);

// Replaces "password" in `fields` by its hash and salt.
void SetPassword(nlohmann::json& fields, const std::string& password);
bool CheckPassword(const nlohmann::json& fields, const std::string& password);

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_USER_CREDENTIALS_H_
