// The environment variables that decide where the engine looks for its
// files: the instance directory and the message locale. Services look them
// up for every pool and message, and a process may change them at any time
// (a test suite switches instances). A scan of the environment for each of
// them was a noticeable part of a run; an EnvironmentWatch scans once and
// then tells in a few loads whether the environment may have changed since.
//
// It relies on how the C library changes the environment: setenv and putenv
// put a new string into a variable's place (or append a place, moving the
// array when it must grow), unsetenv moves the places after it down, and
// clearenv empties the array. Each of these changes the array's address, its
// length, its last string, or the string in a watched variable's place. A
// string that the program handed to putenv and then changes in place is not
// seen; the client library's next request looks again anyway.
#pragma once

#include <cstddef>

namespace standin {

enum class Watched { InstanceDir, LcAll, LcMessages, Lang, Count };

class EnvironmentWatch {
  public:
    // Scans the environment now.
    void look();
    // False when the environment may have changed since look().
    bool unchanged() const;
    // The variable's value as look() found it; null when it was not set.
    const char* value(Watched variable) const { return values_[index(variable)]; }

  private:
    static constexpr size_t kCount = static_cast<size_t>(Watched::Count);
    static constexpr size_t index(Watched variable) { return static_cast<size_t>(variable); }

    char** array_ = nullptr;
    size_t length_ = 0;
    const char* last_ = nullptr;
    const char* values_[kCount] = {};
    size_t places_[kCount] = {};  // where each variable's string was
    bool looked_ = false;
};

}  // namespace standin
