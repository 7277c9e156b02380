// HTTP basic auth against the bcrypt hashes of the web configuration's
// basic_auth_users, for the exporter's connection threads.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace memstat {

class BasicAuth {
  public:
    explicit BasicAuth(std::map<std::string, std::string, std::less<>> users);

    // False when there are no users: every request passes.
    bool enabled() const { return !users_.empty(); }

    // `authorization`: the Authorization header's value, or empty when absent.
    // True when it is "Basic <base64 user:password>" naming a user whose
    // password matches the hash. Safe to call from many threads at once.
    bool allows(std::string_view authorization);

    // How many bcrypt checks allows() has made: a password that passed once
    // is known again without one.
    uint64_t hashChecks() const { return hashChecks_.load(std::memory_order_relaxed); }

    static constexpr size_t kCacheEntries = 256;

  private:
    using Digest = std::array<unsigned char, 32>;
    struct Passed {
        std::string user;
        Digest digest{};
    };

    Digest digestOf(std::string_view credentials) const;  // of "user:password"
    bool cached(std::string_view user, const Digest& digest);
    bool holds(std::string_view user, const Digest& digest) const;  // with mutex_ held
    void remember(std::string_view user, const Digest& digest);
    bool matches(const std::string& hash, const char* password);

    std::map<std::string, std::string, std::less<>> users_;
    // Checked for a user who is not configured, so that the answer takes as
    // long as for one who is: the time does not tell which users exist.
    std::string decoyHash_;
    // The cache keeps keyed digests of the passwords, not the passwords or
    // plain digests of them, which a dictionary would reverse quickly.
    std::array<unsigned char, 32> digestKey_{};
    std::atomic<uint64_t> hashChecks_{0};

    std::mutex mutex_;  // guards passed_ and nextSlot_
    std::vector<Passed> passed_;
    size_t nextSlot_ = 0;
};

// A hash that crypt_r checks as bcrypt: "$2a$", "$2b$" or "$2y$", a cost of
// 04 to 31, "$" and 53 characters of bcrypt's base64 (salt and digest).
bool isBcryptHash(std::string_view hash);

}  // namespace memstat
