// Basic auth as scrapers send it: the right password passes, anything else
// does not; a password that passed once passes again without a bcrypt, a
// wrong one costs one each time, and so does a user who does not exist.
#include "exporter/basicAuth.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bcryptHash.h"

namespace memstat::test {
namespace {

// Written here apart from the decoder under test.
std::string base64(std::string_view bytes) {
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t j = 0; j < 3; ++j) {
            group = group << 8 | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        }
        for (size_t j = 0; j < 4; ++j) {
            text += j <= n ? kAlphabet[group >> (18 - 6 * j) & 63] : '=';
        }
    }
    return text;
}

std::string basic(std::string_view userAndPassword) {
    return "Basic " + base64(userAndPassword);
}

using Users = std::map<std::string, std::string, std::less<>>;

// Made once: each hash is a bcrypt.
const Users& someUsers() {
    static const Users users{
        {"alice", bcryptOf("s3cret")},
        {"bob", bcryptOf("pass:word:")},  // a password may hold ':', a name may not
        {"", bcryptOf("nameless")},
    };
    return users;
}

TEST(BasicAuth, OnlyTheRightPasswordOfAConfiguredUserPasses) {
    const std::pair<std::string, bool> cases[] = {
        {basic("alice:s3cret"), true},
        {basic("bob:pass:word:"), true},
        {basic(":nameless"), true},
        {"basic " + base64("alice:s3cret"), true},  // the scheme's name in any case
        {"BASIC   " + base64("alice:s3cret") + " ", true},
        {basic("alice:s3cre"), false},
        {basic("alice:s3cret "), false},
        {basic("alice:S3CRET"), false},
        {basic("alice:"), false},
        {basic("Alice:s3cret"), false},
        {basic("bob:pass"), false},  // the password runs to the end, not to the next ':'
        {basic("bob:pass:word"), false},
        {basic("carol:s3cret"), false},
        {basic("alice:s3cret:"), false},
        {basic(std::string("alice:s3cret\0tail", 17)), false},  // crypt_r would stop at NUL
        {basic(std::string("alice\0:s3cret", 13)), false},
    };
    BasicAuth auth(someUsers());
    EXPECT_TRUE(auth.enabled());
    for (const auto& [header, passes] : cases) {
        EXPECT_EQ(auth.allows(header), passes) << header;
    }
}

TEST(BasicAuth, MalformedHeadersAreRefused) {
    const std::string good = base64("alice:s3cret");  // YWxpY2U6czNjcmV0
    const std::string cases[] = {
        "",
        "Basic",
        "Basic ",
        "Basic    ",
        good,            // no scheme
        "Basic" + good,  // no blank after it
        "Bearer " + good,
        "Digest " + good,
        "Basic " + good.substr(0, good.size() - 1),  // not a multiple of four
        "Basic " + good + "====",
        "Basic " + good.substr(0, 8) + "!" + good.substr(9),
        "Basic " + good.substr(0, 8) + " " + good.substr(9),
        "Basic " + good.substr(0, 8) + "=" + good.substr(9),  // padding inside
        "Basic " + base64("alicesecret"),                     // no colon
        "Basic " + base64(""),
        "Basic YWxpY2U6czNjcmV0Cg",  // padding left off
        "Basic YR==",                // left-over bits that are not zero
        "Basic YWF=",                // the same with one padding character
        "Basic =YWE",
        "Basic YWxp\r\nY2U6",
        "Basic " + base64("alice:" + std::string(2000, 'x')),  // bounded
    };
    BasicAuth auth(someUsers());
    for (const std::string& header : cases) {
        EXPECT_FALSE(auth.allows(header)) << header;
    }
    // Without their fault, the same headers pass: the refusal is the fault's.
    EXPECT_TRUE(auth.allows("Basic " + good));
}

TEST(BasicAuth, WithoutUsersEveryRequestPasses) {
    BasicAuth auth({});
    EXPECT_FALSE(auth.enabled());
    EXPECT_TRUE(auth.allows(""));
    EXPECT_TRUE(auth.allows("Basic !!"));
    EXPECT_EQ(auth.hashChecks(), 0u);
}

TEST(BasicAuth, APasswordThatPassedIsKnownAgainWithoutBcryptAndAFailureNever) {
    BasicAuth auth(someUsers());
    const auto checksFor = [&](const std::string& header, bool passes) {
        const uint64_t before = auth.hashChecks();
        EXPECT_EQ(auth.allows(header), passes) << header;
        return auth.hashChecks() - before;
    };
    EXPECT_EQ(checksFor(basic("alice:s3cret"), true), 1u);
    EXPECT_EQ(checksFor(basic("alice:s3cret"), true), 0u);
    EXPECT_EQ(checksFor(basic("alice:wrong"), false), 1u);
    EXPECT_EQ(checksFor(basic("alice:wrong"), false), 1u);
    // The other user's password is not alice's, cached or not.
    EXPECT_EQ(checksFor(basic("bob:pass:word:"), true), 1u);
    EXPECT_EQ(checksFor(basic("alice:pass:word:"), false), 1u);
    EXPECT_EQ(checksFor(basic("bob:s3cret"), false), 1u);
    // A user who does not exist costs a bcrypt too, every time.
    EXPECT_EQ(checksFor(basic("mallory:s3cret"), false), 1u);
    EXPECT_EQ(checksFor(basic("mallory:s3cret"), false), 1u);
    EXPECT_EQ(checksFor(basic("alice:s3cret"), true), 0u);
    // A malformed header costs none: it names no one.
    EXPECT_EQ(checksFor("Basic !!!!", false), 0u);
}

TEST(BasicAuth, TheCacheKeepsTheLatestPasses) {
    Users users;
    const size_t count = BasicAuth::kCacheEntries + 8;
    for (size_t i = 0; i < count; ++i) {
        users.emplace("user" + std::to_string(i), bcryptOf("pw" + std::to_string(i)));
    }
    BasicAuth auth(users);
    const auto header = [](size_t i) {
        return basic("user" + std::to_string(i) + ":pw" + std::to_string(i));
    };
    for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(auth.allows(header(i))) << i;
    }
    EXPECT_EQ(auth.hashChecks(), count);
    // The last ones are kept; the first ones made room for them.
    EXPECT_TRUE(auth.allows(header(count - 1)));
    EXPECT_EQ(auth.hashChecks(), count);
    EXPECT_TRUE(auth.allows(header(0)));
    EXPECT_EQ(auth.hashChecks(), count + 1);
}

// The quickest of a few refusals: a busy machine makes a check slower, never quicker.
double secondsFor(BasicAuth& auth, const std::string& header) {
    double quickest = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(auth.allows(header));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        quickest = std::min(quickest, took.count());
    }
    return quickest;
}

// A decoy at a lower cost than the users' would tell an unknown name by a
// quicker refusal (cost 4 against 10: 64 times quicker).
TEST(BasicAuth, AnUnknownUserTakesAsLongAsAWrongPassword) {
    BasicAuth auth({{"alice", bcryptOf("s3cret", 10)}});
    const double wrongPassword = secondsFor(auth, basic("alice:wrong"));
    const double unknownUser = secondsFor(auth, basic("mallory:wrong"));
    EXPECT_GT(unknownUser, wrongPassword / 4) << wrongPassword << " s against " << unknownUser;
}

TEST(BasicAuth, ManyThreadsCheckAtOnce) {
    BasicAuth auth(someUsers());
    constexpr int kThreads = 8, kRounds = 40;
    std::atomic<int> passed{0}, refused{0}, wrong{0};
    const std::array<std::pair<std::string, bool>, 4> requests{{
        {basic("alice:s3cret"), true},
        {basic("bob:pass:word:"), true},
        {basic("alice:nope"), false},
        {basic("nobody:s3cret"), false},
    }};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const auto& [header, passes] = requests[(t + round) % requests.size()];
                const bool allowed = auth.allows(header);
                (allowed ? passed : refused)++;
                wrong += allowed != passes ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(passed.load(), kThreads * kRounds / 2);
    EXPECT_EQ(refused.load(), kThreads * kRounds / 2);
    // Each refusal is a bcrypt; of the passes, at most the first few per user
    // are (threads that miss the cache together), the rest come from it.
    EXPECT_GE(auth.hashChecks(), uint64_t{kThreads * kRounds / 2});
    EXPECT_LE(auth.hashChecks(), uint64_t{kThreads * kRounds / 2 + 2 * kThreads});
}

// The server's connection threads may have small stacks: bcrypt's scratch
// data (32 KiB) does not fit on this one.
TEST(BasicAuth, ChecksOnASmallThreadStack) {
    BasicAuth auth(someUsers());
    struct Call {
        BasicAuth* auth;
        bool allowed = false;
    } call{&auth};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, size_t{32} * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* data) -> void* {
                      auto* c = static_cast<Call*>(data);
                      c->allowed = c->auth->allows(basic("alice:s3cret"));
                      return nullptr;
                  },
                  &call),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(call.allowed);
    EXPECT_EQ(auth.hashChecks(), 1u);
}

}  // namespace
}  // namespace memstat::test
