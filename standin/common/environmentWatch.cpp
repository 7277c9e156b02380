/*
 * look() scans environ once and keeps the array's address, its length, its last string, and each
 * watched variable's value pointer and index. unchanged() compares those against environ in a few
 * loads, with no second scan.
 */
#include "common/environmentWatch.h"

#include <unistd.h>

#include <cstring>

namespace standin {

namespace {

// In the order of Watched, each with its '='.
constexpr const char* kNames[] = {"VRX_INSTANCE_DIR=", "LC_ALL=", "LC_MESSAGES=", "LANG="};

}  // namespace

// Resets every field, so nothing found by an earlier scan survives into this one.
void EnvironmentWatch::look() {
    *this = EnvironmentWatch{};
    looked_ = true;
    array_ = environ;
    if (array_ == nullptr)
        return;
    for (; array_[length_] != nullptr; ++length_) {
        const char* entry = array_[length_];
        for (size_t v = 0; v < kCount; ++v) {
            size_t n = std::strlen(kNames[v]);
            // The first of several alike counts, as getenv finds it.
            if (values_[v] == nullptr && std::strncmp(entry, kNames[v], n) == 0) {
                values_[v] = entry + n;
                places_[v] = length_;
            }
        }
    }
    last_ = length_ != 0 ? array_[length_ - 1] : nullptr;
}

bool EnvironmentWatch::unchanged() const {
    if (!looked_ || environ != array_)
        return false;
    if (array_ == nullptr)
        return true;
    // A string past the old end means a variable was appended. A different last string catches a
    // removal that shifted the places down.
    if (array_[length_] != nullptr || (length_ != 0 && array_[length_ - 1] != last_))
        return false;
    for (size_t v = 0; v < kCount; ++v) {
        // Each watched value must still sit at its recorded index with the same string pointer. A
        // setenv that puts a new string there fails this test.
        if (values_[v] != nullptr && array_[places_[v]] + std::strlen(kNames[v]) != values_[v]) {
            return false;
        }
    }
    return true;
}

}  // namespace standin
