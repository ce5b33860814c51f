/*
 * Hashes and checks passwords through libsodium, compares secrets and draws random numbers. The
 * functions start the library themselves through EnsureSodium, so callers need no set-up order. A
 * stored hash carries its own salt and limits, which lets VerifyPassword and NeedsRehash work from
 * the hash text alone.
 */
#include "platform/password.h"

#include <sodium.h>

#include <stdexcept>

namespace qrv {

namespace {
void EnsureSodium() {
    // Runs once, even when threads make the first call together; sodium_init gives 1 when the
    // library was already started, hence >= 0.
    static bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium cannot start");
}
}  // namespace

std::string HashPassword(const std::string& password) {
    EnsureSodium();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing the password");
    return hash;
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
    EnsureSodium();
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool NeedsRehash(const std::string& hash) {
    EnsureSodium();
    // A text libsodium cannot read as a hash gives -1, which counts as needing a new hash too.
    return crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

bool SecretsEqual(std::string_view a, std::string_view b) {
    EnsureSodium();
    if (a.size() != b.size()) return false;
    // Two empty secrets are equal; the test comes first because data() of an empty view may be
    // null.
    return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

uint32_t RandomBelow(uint32_t upper) {
    EnsureSodium();
    return randombytes_uniform(upper);
}

}  // namespace qrv
