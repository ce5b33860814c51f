// Passwords kept as hashes (Argon2id through libsodium), never in the clear.
#pragma once

#include <string>

namespace qrv {

// The hash to store; throws std::runtime_error when hashing fails.
std::string HashPassword(const std::string& password);
bool VerifyPassword(const std::string& hash, const std::string& password);

}  // namespace qrv
