// The engine's name and description of each pool id, asked for once per id
// and not once per pool.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace memstat {

struct PoolName {
    std::string name;
    std::string description;
};

class PoolNames {
  public:
    const PoolName& of(uint32_t id);

  private:
    std::unordered_map<uint32_t, PoolName> known_;
};

}  // namespace memstat
