// The profile registry file of an instance: one value a line, NAME=VALUE for
// partition -1 and NAME@P=VALUE for partition P of 0 or more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrxsys.h"

namespace standin {

// Results besides 0 and the "no value" answers of a read (SQLO_REG_NOT_SET,
// SQLO_REG_NO_FILE), which the engine declares for its clients.
constexpr int32_t kRegistryBadArgument = static_cast<int32_t>(0x870F0101);  // name, partition
constexpr int32_t kRegistryValueTooLong = static_cast<int32_t>(0x870F0102);
constexpr int32_t kRegistryIoError = static_cast<int32_t>(0x870F0103);

// How long a writer waits for another's lock before it gives up.
constexpr int32_t kRegistryLockWaitMs = 10000;

// Reads NAME's value of `partition` from <dir>/registry into `value`
// (capacity `capacity`; at most 256 bytes are written, terminator included).
// Returns 0, SQLO_REG_NOT_SET when the variable has no value (no line, or an
// empty one), SQLO_REG_NO_FILE when the file does not exist, and
// kRegistryValueTooLong, with `value` empty, for a value that does not fit
// (a line edited by hand): a value is never cut. Names may not contain '=',
// '@' or line breaks; the partition is -1 or 0 and above. A registry that is
// no regular file (a symlink, FIFO, device or directory) or holds more than
// 1 MiB is refused with kRegistryIoError, by both the read and the write;
// so is a lock file that is no regular file.
// Async-signal-safe: no allocation, no stdio, no locks.
int32_t registryRead(const char* dir, const char* name, int32_t partition, char* value,
                     size_t capacity);

// Sets NAME of `partition` to `value`, or removes its line for the empty
// text; replaces the file atomically (new file in the same directory, fsync,
// rename), so a crash leaves either the old or the new registry. Writers of
// other processes wait for each other (a record lock on <dir>/registry.lock),
// so none loses another's write; a writer waits at most kRegistryLockWaitMs
// for the lock and then answers kRegistryIoError. A registry
// left without lines is removed. A value longer than SQLO_REG_VALUE_MAX or
// with a line break is refused. Async-signal-safe.
int32_t registryWrite(const char* dir, const char* name, int32_t partition, const char* value);

// registryWrite with a wait for the lock of at most `waitMs` milliseconds.
int32_t registryWriteWithin(const char* dir, const char* name, int32_t partition, const char* value,
                            int32_t waitMs);

// True when VRXMEMTRK of partition -1 holds exactly "1" in the instance
// directory `dir`: the engine then shows its internal pools.
bool internalPoolsExposed(const char* dir);

}  // namespace standin
