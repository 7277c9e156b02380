/*
 * Serves registry reads and writes and the question whether internal pools are exposed, both
 * working on files under the instance directory. sqloPRegValuePE accepts only the read and write
 * operations and needs an instance directory. For either operation, a nonzero configured fault
 * code is returned in place of the real call. Anything that fails inside guarded gives a fixed
 * code.
 */
#include <limits.h>

#include <cerrno>

#include "common/export.h"
#include "common/guarded.h"
#include "common/instance.h"
#include "common/registry.h"
#include "vrxsys.h"

namespace {

constexpr int32_t kRegistryBadOperation = static_cast<int32_t>(0x870F0100);

}  // namespace

extern "C" VRX_EXPORT int32_t sqloPRegValuePE(uint32_t operation, uint32_t /*flags*/,
                                              const char* name, char* value, void* /*reserved*/,
                                              int32_t partition, uint32_t /*reserved2*/) {
    // Restored after the guarded call, so the caller finds errno unchanged, on the failure path as
    // well.
    int savedErrno = errno;
    int32_t result = standin::guarded("sqloPRegValuePE", standin::kRegistryIoError, [&] {
        char dir[PATH_MAX];
        // Checked before the directory lookup: an unknown operation gets kRegistryBadOperation
        // even when no instance directory exists.
        if (operation != SQLO_REG_READ && operation != SQLO_REG_WRITE)
            return kRegistryBadOperation;
        if (!standin::instanceDirectoryPath(dir, sizeof dir))
            return standin::kRegistryIoError;
        if (operation == SQLO_REG_READ) {
            // The read fault comes from the current instance; zero means none.
            const std::optional<int32_t>& failure = standin::currentInstance().faults.registryRead;
            // The caller gives no buffer length; a value and its terminator
            // take at most SQLO_REG_VALUE_MAX + 1 bytes.
            return failure && *failure != 0
                       ? *failure
                       : standin::registryRead(dir, name, partition, value, SQLO_REG_VALUE_MAX + 1);
        }
        // The program's signal handler writes too: the fault is looked up the
        // signal-safe way.
        std::optional<int32_t> failure = standin::registryWriteFault(dir);
        return failure && *failure != 0 ? *failure
                                        : standin::registryWrite(dir, name, partition, value);
    });
    errno = savedErrno;
    return result;
}

extern "C" VRX_EXPORT uint8_t sqloShouldInternalPoolsBeExposed(void) {
    return standin::guarded("sqloShouldInternalPoolsBeExposed", uint8_t{0}, [] {
        char dir[PATH_MAX];
        // False whenever the instance directory cannot be found.
        return static_cast<uint8_t>(standin::instanceDirectoryPath(dir, sizeof dir) &&
                                    standin::internalPoolsExposed(dir));
    });
}
