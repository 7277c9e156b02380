// bcrypt hashes for the web configuration's and basic auth's tests, made by
// the C library as an administrator's htpasswd would make them.
#pragma once

#include <crypt.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

namespace memstat::test {

// Cost 4 by default, the lowest: the tests check many passwords.
inline std::string bcryptOf(const std::string& password, unsigned long cost = 4) {
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> salt{};
    if (crypt_gensalt_rn("$2b$", cost, nullptr, 0, salt.data(), salt.size()) == nullptr) {
        throw std::runtime_error("crypt_gensalt_rn refused cost " + std::to_string(cost));
    }
    auto scratch = std::make_unique<crypt_data>();
    const char* hash = crypt_r(password.c_str(), salt.data(), scratch.get());
    if (hash == nullptr || hash[0] != '$') {
        throw std::runtime_error("crypt_r made no bcrypt hash");
    }
    return hash;
}

}  // namespace memstat::test
