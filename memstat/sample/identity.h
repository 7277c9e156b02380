// How an owner and a pool are known from one sample to the next, for
// --delta and the live view alike. An owner is its scope, its number and
// its database's name. A pool is its id and buffer pool within its owner,
// and, as an owner may hold several pools of the same id and buffer pool,
// how many of them came before it in the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "sample/sample.h"

namespace memstat {

inline std::string ownerKey(Scope scope, uint32_t number, std::string_view database) {
    std::string key(1, static_cast<char>('0' + static_cast<int>(scope)));
    key += std::to_string(number);
    key += '/';
    key += database;
    return key;
}

// A pool without a buffer pool has the empty name.
using PoolKey = std::tuple<uint32_t, std::string, size_t>;

// Gives the pools of one owner, in stream order, their keys.
class PoolKeys {
  public:
    PoolKey next(uint32_t id, std::string_view bufferPool) {
        std::string name(bufferPool);
        const size_t before = seen_[{id, name}]++;
        return {id, std::move(name), before};
    }

  private:
    std::map<std::pair<uint32_t, std::string>, size_t> seen_;
};

// The pools of one owner by their key; `keyOf(keys, pool)` gives a pool's
// key through `keys`.
template <typename Pools, typename KeyOf>
auto poolsByKey(const Pools& pools, KeyOf keyOf) {
    std::map<PoolKey, const typename Pools::value_type*> keyed;
    PoolKeys keys;
    for (const auto& pool : pools)
        keyed.emplace(keyOf(keys, pool), &pool);
    return keyed;
}

}  // namespace memstat
