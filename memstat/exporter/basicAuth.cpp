#include "exporter/basicAuth.h"

#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace memstat {

namespace {

constexpr std::string_view kBcryptAlphabet =
    "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kBcryptLength = 60, kSaltEnd = 29;
// A user and a password of a few hundred bytes; crypt_r refuses passwords
// over 512 bytes anyway, and a header this long is no browser's.
constexpr size_t kMaxEncodedCredentials = 1024;
// The salt and digest of the decoy hash: any whose salt ends on a character
// that bcrypt's encoding can produce, so that crypt_r runs in full.
constexpr std::string_view kDecoySaltAndDigest =
    "vrxmemstatDecoyHashSae0123456789abcdefghijklmnopqrstu";
constexpr std::string_view kDecoyCost = "10";

// Without an early end, so that the time does not tell how much matched.
bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// The credentials of a request, wiped when they are no longer needed.
class Credentials {
  public:
    explicit Credentials(std::string text) : text_(std::move(text)) {}
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials() { explicit_bzero(text_.data(), text_.size()); }

    std::string_view text() const { return text_; }
    std::string_view user() const { return std::string_view(text_).substr(0, colon()); }
    // NUL-terminated, for crypt_r: the password runs to the end of the text.
    const char* password() const { return text_.c_str() + colon() + 1; }

  private:
    size_t colon() const { return text_.find(':'); }
    std::string text_;
};

int sextetOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    return c == '/' ? 63 : -1;
}

// Standard base64 with its padding, and only the one spelling of each text:
// the bits that the padding leaves over must be zero.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > kMaxEncodedCredentials) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        uint32_t bits = 0;
        int padding = 0;
        for (size_t i = 0; i < 4; ++i) {
            const char c = text[group + i];
            const int sextet = c == '=' ? 0 : sextetOf(c);
            const bool misplacedPadding = c == '=' ? !last || i < 2 : padding > 0;
            if (sextet < 0 || misplacedPadding) {
                return std::nullopt;
            }
            padding += c == '=' ? 1 : 0;
            bits = bits << 6 | static_cast<uint32_t>(sextet);
        }
        const uint32_t leftOver = padding == 2 ? bits & 0xFFFF : padding == 1 ? bits & 0xFF : 0;
        if (leftOver != 0) {
            return std::nullopt;
        }
        const char three[] = {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
                              static_cast<char>(bits)};
        bytes.append(three, 3 - static_cast<size_t>(padding));
    }
    return bytes;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// "Basic" in any case, blanks, base64 of "user:password"; a NUL would end
// the password early for crypt_r, so a text with one is refused.
std::optional<std::string> credentialsOf(std::string_view header) {
    constexpr std::string_view kScheme = "Basic";
    if (header.size() <= kScheme.size() || !isSpace(header[kScheme.size()]) ||
        strncasecmp(header.data(), kScheme.data(), kScheme.size()) != 0) {
        return std::nullopt;
    }
    header.remove_prefix(kScheme.size());
    while (!header.empty() && isSpace(header.front())) {
        header.remove_prefix(1);
    }
    while (!header.empty() && isSpace(header.back())) {
        header.remove_suffix(1);
    }
    auto text = decodeBase64(header);
    if (!text || text->find(':') == std::string::npos || text->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return text;
}

// The cost digits of the highest-cost hash, so that the decoy is never
// quicker or slower than a configured user's check.
std::string decoyFor(const std::map<std::string, std::string, std::less<>>& users) {
    std::string cost;
    for (const auto& [user, hash] : users) {
        if (isBcryptHash(hash)) {
            cost = std::max(cost, hash.substr(4, 2));  // two digits each: as numbers
        }
    }
    return "$2b$" + (cost.empty() ? std::string(kDecoyCost) : cost) + "$" +
           std::string(kDecoySaltAndDigest);
}

}  // namespace

bool isBcryptHash(std::string_view hash) {
    if (hash.size() != kBcryptLength || hash.substr(0, 2) != "$2" ||
        std::string_view("aby").find(hash[2]) == std::string_view::npos || hash[3] != '$' ||
        hash[6] != '$') {
        return false;
    }
    const char tens = hash[4], ones = hash[5];
    if (tens < '0' || tens > '3' || ones < '0' || ones > '9') {
        return false;
    }
    const int cost = (tens - '0') * 10 + (ones - '0');
    if (cost < 4 || cost > 31) {
        return false;
    }
    const std::string_view encoded = hash.substr(7);
    if (encoded.find_first_not_of(kBcryptAlphabet) != std::string_view::npos) {
        return false;
    }
    // The 128 bits of salt and 184 of digest leave the last character of
    // each a few bits that must be zero; crypt_r would read another salt
    // from any other, and the hash would never match.
    const size_t saltLast = kBcryptAlphabet.find(hash[kSaltEnd - 1]);
    const size_t digestLast = kBcryptAlphabet.find(hash.back());
    return saltLast % 16 == 0 && digestLast % 4 == 0;
}

BasicAuth::BasicAuth(std::map<std::string, std::string, std::less<>> users)
    : users_(std::move(users)), decoyHash_(decoyFor(users_)) {
    if (gnutls_rnd(GNUTLS_RND_KEY, digestKey_.data(), digestKey_.size()) < 0) {
        throw std::runtime_error("no random bytes for the password cache's key");
    }
    passed_.reserve(std::min(users_.size(), kCacheEntries));
}

bool BasicAuth::allows(std::string_view authorization) {
    if (!enabled()) {
        return true;
    }
    auto text = credentialsOf(authorization);
    if (!text) {
        return false;
    }
    const Credentials credentials(std::move(*text));
    const auto user = users_.find(credentials.user());
    if (user == users_.end()) {
        matches(decoyHash_, credentials.password());
        return false;
    }
    const Digest digest = digestOf(credentials.text());
    if (cached(credentials.user(), digest)) {
        return true;
    }
    if (!matches(user->second, credentials.password())) {
        return false;
    }
    remember(credentials.user(), digest);
    return true;
}

BasicAuth::Digest BasicAuth::digestOf(std::string_view credentials) const {
    Digest digest{};
    if (gnutls_hmac_fast(GNUTLS_MAC_SHA256, digestKey_.data(), digestKey_.size(),
                         credentials.data(), credentials.size(), digest.data()) < 0) {
        // No digest, no cache: an all-zero one is never remembered.
        digest.fill(0);
    }
    return digest;
}

bool BasicAuth::cached(std::string_view user, const Digest& digest) {
    std::lock_guard lock(mutex_);
    return holds(user, digest);
}

bool BasicAuth::holds(std::string_view user, const Digest& digest) const {
    const std::string_view wanted(reinterpret_cast<const char*>(digest.data()), digest.size());
    bool found = false;
    for (const Passed& entry : passed_) {
        const std::string_view kept(reinterpret_cast<const char*>(entry.digest.data()),
                                    entry.digest.size());
        found |= sameBytes(kept, wanted) && entry.user == user;
    }
    return found;
}

void BasicAuth::remember(std::string_view user, const Digest& digest) {
    if (std::all_of(digest.begin(), digest.end(), [](unsigned char b) { return b == 0; })) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (holds(user, digest)) {  // another thread's check of the same password came first
        return;
    }
    Passed entry{std::string(user), digest};
    if (passed_.size() < kCacheEntries) {
        passed_.push_back(std::move(entry));
        return;
    }
    passed_[nextSlot_] = std::move(entry);
    nextSlot_ = (nextSlot_ + 1) % kCacheEntries;
}

bool BasicAuth::matches(const std::string& hash, const char* password) {
    // About 32 KiB: on the heap, not on a connection thread's small stack.
    auto scratch = std::make_unique<crypt_data>();
    const char* result = crypt_r(password, hash.c_str(), scratch.get());
    bool same = false;
    if (result != nullptr && result[0] == '$') {
        hashChecks_.fetch_add(1, std::memory_order_relaxed);
        same = sameBytes(result, hash);
    }
    explicit_bzero(scratch.get(), sizeof(crypt_data));
    return same;
}

}  // namespace memstat
