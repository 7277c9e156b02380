// What one sample of the engine's memory holds, owner by owner: the records
// that the collector fills from the snapshots and the writers print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memstat {

// In the order in which a sample visits them.
enum class Scope : uint8_t { Instance, Database, Application, Private };
constexpr Scope kScopes[] = {Scope::Instance, Scope::Database, Scope::Application, Scope::Private};
constexpr std::string_view scopeName(Scope scope) {
    constexpr std::string_view names[] = {"instance", "database", "application", "private"};
    return names[static_cast<int>(scope)];
}

// A size the stream may lack.
using Size = std::optional<int64_t>;

struct Sizes {
    Size current, maximum, highWater;
};

// a + b, wrapping as the engine's 64-bit sizes do.
constexpr int64_t wrappingSum(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// `now` less `before`, wrapping likewise; null unless both exist.
Size sizeDifference(const Size& now, const Size& before);

// Adds the sizes that `sizes` has to `sum`, wrapping as the engine's 64-bit
// sizes do; a size that neither has stays null.
void addSizes(Sizes& sum, const Sizes& sizes);

// How a pool or an owner stands against the previous sample (--delta).
enum class Change : uint8_t { Unknown, Same, New, Gone };
// As the formats write it; empty for Unknown.
constexpr std::string_view changeName(Change change) {
    constexpr std::string_view names[] = {"", "same", "new", "gone"};
    return names[static_cast<int>(change)];
}

struct Pool {
    uint32_t id = 0;
    Sizes sizes;
    std::optional<std::string> bufferPool;
    Change change = Change::Unknown;
    Sizes delta;  // this sample's sizes less the previous ones, where both exist
};

struct Owner {
    Scope scope = Scope::Instance;
    // A database's name, or the database of an application.
    std::string database;
    // An application's handle, or a private memory section's number.
    uint32_t number = 0;
    std::vector<Pool> pools;
    Change change = Change::Unknown;

    // The sums of the sizes that the pools have, wrapping as the engine's
    // 64-bit sizes do; null where no pool has that size.
    Sizes totals() const;
};

// The sample's time: the engine's local time and its offset from UTC.
struct SampleTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int offsetMinutes = 0;
    std::string iso8601() const;
};

}  // namespace memstat
