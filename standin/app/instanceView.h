// What the client library knows of its instance for one request: the
// process's kept read of instance.json, read again when the file has
// changed since.
#pragma once

#include <memory>
#include <string>

#include "common/instance.h"
#include "common/keptInstance.h"

namespace standin {

using InstanceView = KeptInstance;

// The view of the instance in `dir` for a request of the client library
// (the set-up, a size estimate, a take). The request is noted first, so
// that the system services look at their own files again after it.
inline std::shared_ptr<const InstanceView> instanceView(const std::string& dir) {
    vrxStandinNoteInstanceRequest();
    return keptInstance(dir.c_str());
}

}  // namespace standin
