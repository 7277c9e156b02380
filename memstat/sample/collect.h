// Takes one sample: the instance, database and application snapshots through
// the monitor layer, walked into owners for a sink.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sample/sink.h"

namespace memstat {

struct Selection {
    std::array<bool, 4> scopes{true, true, true, true};  // by Scope
    std::vector<std::string> databases;                  // empty: every one
    std::vector<uint32_t> applications;                  // empty: every one
    bool wants(Scope scope) const { return scopes[static_cast<size_t>(scope)]; }
};

// What ended a sample early. The monitor layer's statuses mean what they mean
// to vrxmtrk: explained by a printed message, recorded (the engine explains
// the last recorded failure), or a buffer that stayed too small (SQL code
// 1606).
struct CollectResult {
    int32_t status = 0;  // 0, or a status of the monitor layer, or kDamaged
    std::string damage;  // what is wrong with a damaged stream
};

// A stream that the walk cannot read: a section or pool without its number.
constexpr int32_t kDamaged = 1;

CollectResult collectSample(const Selection& selection, SampleSink& sink);

// The same walk over snapshots already taken (for the stream fuzz harness):
// `stream` holds one snapshot of `scope`'s object type.
CollectResult walkSnapshot(Scope scope, const char* stream, uint32_t length,
                           const Selection& selection, SampleSink& sink);

}  // namespace memstat
