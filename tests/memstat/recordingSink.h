// A sink that writes down what reaches it, one line per owner, for
// comparing what the filters pass on.
#pragma once

#include <string>
#include <vector>

#include "sample/sink.h"

namespace memstat::test {

// "SCOPE NUMBER/DATABASE CHANGE: POOL ... " with each pool as
// ID[BUFFERPOOL]=CURRENT CHANGE DELTA.
inline std::string describe(const Owner& owner) {
    const auto changes = [](Change change) {
        return change == Change::Unknown ? std::string() : " " + std::string(changeName(change));
    };
    std::string text = std::string(scopeName(owner.scope)) + " " + std::to_string(owner.number) +
                       "/" + owner.database + changes(owner.change) + ":";
    for (const Pool& pool : owner.pools) {
        text += " " + std::to_string(pool.id);
        if (pool.bufferPool)
            text += "[" + *pool.bufferPool + "]";
        text += "=" + (pool.sizes.current ? std::to_string(*pool.sizes.current) : "null");
        text += changes(pool.change);
        if (pool.delta.current)
            text += (*pool.delta.current >= 0 ? "+" : "") + std::to_string(*pool.delta.current);
    }
    return text;
}

class RecordingSink : public SampleSink {
  public:
    void beginSample(const SampleTime&) override { lines.push_back("begin"); }
    void beginScope(Scope scope) override { lines.push_back("[" + std::string(scopeName(scope))); }
    void owner(const Owner& owner) override { lines.push_back(describe(owner)); }
    void endScope(Scope scope) override { lines.push_back(std::string(scopeName(scope)) + "]"); }
    void endSample() override { lines.push_back("end"); }

    std::vector<std::string> lines;
};

// An owner of `scope` with pools of the given ids and current sizes.
inline Owner makeOwner(Scope scope, uint32_t number, std::vector<std::pair<uint32_t, Size>> pools,
                       std::string database = "DB") {
    Owner owner;
    owner.scope = scope;
    owner.number = number;
    owner.database = std::move(database);
    for (const auto& [id, current] : pools) {
        Pool& pool = owner.pools.emplace_back();
        pool.id = id;
        pool.sizes.current = current;
    }
    return owner;
}

}  // namespace memstat::test
