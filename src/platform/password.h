// Passwords kept as hashes (Argon2id through libsodium), never in the clear.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrv {

// The hash to store; throws std::runtime_error when hashing fails.
std::string HashPassword(const std::string& password);
bool VerifyPassword(const std::string& hash, const std::string& password);
// A hash made with other limits than HashPassword uses now.
bool NeedsRehash(const std::string& hash);
// Comparison whose time does not depend on where two secrets differ.
bool SecretsEqual(std::string_view a, std::string_view b);
// A random number from 0 to upper - 1, from the system's secure source.
uint32_t RandomBelow(uint32_t upper);

}  // namespace qrv
