// The snapshot monitor: vrxGetSnapshotSize and vrxGetSnapshot.
//
// Every request looks at instance.json again, so that an edited file shows
// in the next snapshot of a running client; while the file is certainly
// unchanged, the estimate and the take come from the process's kept read. A request is checked
// before anything is read; a refused request is a nonzero call result (see
// snapshotCodes.h). What the monitor has to say about the instance is the
// SQL code in the sqlca.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/instanceView.h"
#include "app/snapshotCodes.h"
#include "app/streamEncoder.h"
#include "app/takeDelay.h"
#include "common/diagLog.h"
#include "common/guarded.h"
#include "common/instance.h"
#include "common/registry.h"
#include "common/regularFile.h"
#include "vrxapp.h"

namespace standin {

namespace {

constexpr int32_t kSqlOk = 0;
constexpr uint64_t kMaxBuffer = 0xFFFFFFFFu;

const char* kindName(SnapshotKind kind) {
    switch (kind) {
        case SnapshotKind::Instance:
            return "instance";
        case SnapshotKind::Database:
            return "database";
        case SnapshotKind::Application:
            return "application";
    }
    return "?";
}

void answer(sqlca* ca, int32_t sqlCode) {
    std::memset(ca, 0, sizeof(*ca));
    std::memcpy(ca->sqlcaid, "SQLCA   ", sizeof(ca->sqlcaid));
    ca->sqlcabc = sizeof(sqlca);
    ca->sqlcode = sqlCode;
}

int32_t checkObject(const MonRequest* request, SnapshotKind* kind) {
    if (request == nullptr)
        return kMonBadArgument;
    if (request->objectCount != 1)
        return kMonBadObjectCount;
    // The rest of the object entry is the engine's: a client leaves it zero.
    if (request->reserved != 0)
        return kMonBadArgument;
    for (uint8_t byte : request->engineArea) {
        if (byte != 0)
            return kMonBadArgument;
    }
    switch (request->objectType) {
        case VRX_OBJ_INSTANCE:
            *kind = SnapshotKind::Instance;
            return 0;
        case VRX_OBJ_DATABASE:
            *kind = SnapshotKind::Database;
            return 0;
        case VRX_OBJ_APPLICATION:
            *kind = SnapshotKind::Application;
            return 0;
        default:
            return kMonBadObjectType;
    }
}

int32_t checkAddressing(uint32_t streamVersion, int32_t partition, uint32_t selector) {
    if (streamVersion != VRX_STREAM_VERSION)
        return kMonBadStreamVersion;
    if (partition != -1 || selector != 0)
        return kMonBadArgument;
    return 0;
}

// The instance as one request sees it, with the stream it would be served.
struct Served {
    std::string dir;
    std::shared_ptr<const InstanceView> view;
    SnapshotKind kind = SnapshotKind::Instance;
    std::optional<std::string> fileStream;  // a streamFile's path
    uint64_t fileStreamSize = 0;            // as it stood when the request opened

    const Instance& settings() const { return view->settings; }
    const SnapshotAnswer& shape() const { return settings().snapshots[static_cast<int>(kind)]; }
};

int32_t unreadable(const std::string& error) {
    logEngineProblem("snapshot monitor: " + error);
    return kMonInstanceUnreadable;
}

int32_t loadServed(SnapshotKind kind, Served& served) {
    served.kind = kind;
    served.dir = instanceDirectory().string();
    served.view = instanceView(served.dir);
    if (!served.view->valid)
        return unreadable(served.view->error);
    return 0;
}

int32_t fileStreamProblem(const Served& served, const std::string& path, const std::string& error) {
    logEngineProblem(std::string("snapshot monitor: instance.json: snapshots.") +
                     kindName(served.kind) + ".streamFile: " + path + " " + error);
    return kMonInstanceUnreadable;
}

// A streamFile's size; its bytes are read into the buffer of a take.
int32_t loadFileStream(Served& served) {
    const auto& file = served.shape().streamFile;
    if (!file)
        return 0;
    std::string path = (std::filesystem::path(served.dir) / *file).string();
    size_t size = 0;
    std::string error;
    if (!readRegularFileInto(path.c_str(), nullptr, 0, size, error))
        return fileStreamProblem(served, path, error);
    served.fileStream = std::move(path);
    served.fileStreamSize = size;
    return 0;
}

// The SQL code with which the instance's state and content refuse a
// snapshot of this kind, or 0.
int32_t refusal(const Instance& settings, const StreamSizes& sizes, SnapshotKind kind,
                bool fileStream, int32_t configuredCode) {
    if (settings.state == State::Stopped)
        return SQLC_INSTANCE_STOPPED;
    if (settings.state == State::Unauthorized)
        return SQLC_NOT_AUTHORIZED;
    if (configuredCode != 0)
        return configuredCode;
    if (fileStream)
        return kSqlOk;
    switch (kind) {
        case SnapshotKind::Database:
            if (sizes.databases == 0)
                return SQLC_NOTHING_TO_REPORT;
            break;
        case SnapshotKind::Application:
            if (sizes.applications == 0 && sizes.privateSections == 0) {
                return SQLC_NOTHING_TO_REPORT;
            }
            break;
        case SnapshotKind::Instance:
            break;
    }
    return kSqlOk;
}

int32_t refusal(const Served& served, int32_t configuredCode) {
    return refusal(served.settings(), served.view->sizes, served.kind,
                   served.fileStream.has_value(), configuredCode);
}

StreamScope scopeOf(const Served& served) {
    return StreamScope{served.kind, internalPoolsExposed(served.dir.c_str())};
}

uint64_t streamSize(const Served& served, StreamScope scope) {
    if (served.fileStream)
        return served.fileStreamSize;
    return served.view->sizes.of(scope);
}

// Takes that answer 1606 whatever the buffer, counted per object type for
// as long as the process lives. The count is kept per instance directory,
// so that a process that serves one instance after another (a test suite)
// starts each one afresh.
bool forcedTooSmall(const Served& served) {
    static std::mutex mutex;
    static std::map<std::string, std::array<uint32_t, 3>> taken;
    uint32_t limit = served.shape().tooSmall;
    if (limit == 0)
        return false;
    std::lock_guard lock(mutex);
    uint32_t& count = taken[served.dir][static_cast<int>(served.kind)];
    if (count >= limit)
        return false;
    ++count;
    return true;
}

// Encodes the stream into the caller's buffer, which holds it, from the
// kept read of the instance that was found current as the request opened.
// Only the lists that the stream shows are read back.
void encodeInto(const Served& served, StreamScope scope, char* out, uint32_t capacity) {
    StreamWriter writer(scope, out, capacity);
    served.view->pools.replay(writer, scope.kind);
}

// What both entry points check and read before they answer: the stream's
// addressing, the object asked for, and the instance that serves it.
int32_t openRequest(uint32_t streamVersion, int32_t partition, uint32_t selector,
                    const MonRequest* request, Served& served) {
    if (int32_t rc = checkAddressing(streamVersion, partition, selector))
        return rc;
    SnapshotKind kind;
    if (int32_t rc = checkObject(request, &kind))
        return rc;
    return loadServed(kind, served);
}

// What both entry points answer, in the same order, once the request is
// open and before the stream's size counts: the configured call result, a
// stream file that cannot be read, a refusal by SQL code. `answered` says
// whether one of them answered the call (with the result returned).
int32_t answerBeforeTheStream(Served& served, bool take, sqlca* ca, bool* answered) {
    const SnapshotAnswer& shape = served.shape();
    answer(ca, kSqlOk);
    *answered = true;
    if (int32_t rc = take ? shape.takeRc : shape.sizeRc)
        return rc;
    if (int32_t rc = loadFileStream(served))
        return rc;
    if (int32_t code = refusal(served, take ? shape.takeSqlcode : shape.sizeSqlcode)) {
        answer(ca, code);
        return 0;
    }
    *answered = false;
    return 0;
}

// Both entry points' way to the stream: the request opened, then what is
// answered before it. `answered` says whether the call is answered, with the
// result returned. `estimate`, where given, is cleared once the request is
// open, so that a refused request leaves it as the caller had it. A take
// waits its configured delay first, whatever it then answers, as a busy
// engine would.
template <typename Request>
int32_t openAndAnswer(const Request& request, bool take, sqlca* ca, Served& served, bool* answered,
                      uint32_t* estimate) {
    *answered = true;
    if (int32_t rc = openRequest(request.streamVersion, request.partition, request.selector,
                                 request.request, served)) {
        return rc;
    }
    if (estimate != nullptr)
        *estimate = 0;
    if (take)
        delayTake(served.shape().takeDelayMs);
    return answerBeforeTheStream(served, take, ca, answered);
}

int32_t getSnapshotSize(uint32_t version, MonSizeRequest* request, sqlca* ca) {
    if (version != VRX_MONITOR_VERSION)
        return kMonBadInterfaceVersion;
    if (request == nullptr || ca == nullptr || request->estimate == nullptr) {
        return kMonBadArgument;
    }
    Served served;
    bool answered = false;
    if (int32_t rc = openAndAnswer(*request, false, ca, served, &answered, request->estimate);
        answered)
        return rc;
    const SnapshotAnswer& shape = served.shape();
    uint64_t size = streamSize(served, scopeOf(served));
    *request->estimate =
        shape.estimate ? *shape.estimate : static_cast<uint32_t>(std::min(size, kMaxBuffer));
    return 0;
}

int32_t getSnapshot(uint32_t version, MonSnapshotRequest* request, sqlca* ca) {
    if (version != VRX_MONITOR_VERSION)
        return kMonBadInterfaceVersion;
    if (request == nullptr || ca == nullptr)
        return kMonBadArgument;
    if (request->buffer == nullptr && request->bufferSize != 0)
        return kMonBadArgument;
    if (request->flags != 0)
        return kMonBadArgument;
    Served served;
    bool answered = false;
    if (int32_t rc = openAndAnswer(*request, true, ca, served, &answered, nullptr); answered)
        return rc;
    StreamScope scope = scopeOf(served);
    uint64_t size = streamSize(served, scope);
    if (forcedTooSmall(served) || size > request->bufferSize) {
        answer(ca, SQLC_BUFFER_TOO_SMALL);
        return 0;
    }
    auto* out = static_cast<char*>(request->buffer);
    if (served.fileStream) {
        // Straight into the buffer. A file that grew past it since its size
        // was taken is answered as a buffer too small.
        size_t read = 0;
        std::string error;
        if (!readRegularFileInto(served.fileStream->c_str(), out, request->bufferSize, read,
                                 error)) {
            return fileStreamProblem(served, *served.fileStream, error);
        }
        if (read > request->bufferSize) {
            answer(ca, SQLC_BUFFER_TOO_SMALL);
            return 0;
        }
        size = read;
    } else {
        encodeInto(served, scope, out, request->bufferSize);
    }
    if (request->output != nullptr) {
        std::memset(request->output, 0, sizeof(*request->output));
        request->output->bytesWritten = static_cast<uint32_t>(size);
        request->output->objectsWritten = 1;
    }
    if (request->engineWord != nullptr)
        *request->engineWord = static_cast<uint32_t>(size);
    return 0;
}

}  // namespace

}  // namespace standin

extern "C" __attribute__((visibility("default"))) int32_t vrxGetSnapshotSize(
    uint32_t version, MonSizeRequest* request, sqlca* ca) {
    return standin::guarded("vrxGetSnapshotSize", standin::kMonInstanceUnreadable,
                            [&] { return standin::getSnapshotSize(version, request, ca); });
}

extern "C" __attribute__((visibility("default"))) int32_t vrxGetSnapshot(
    uint32_t version, MonSnapshotRequest* request, sqlca* ca) {
    return standin::guarded("vrxGetSnapshot", standin::kMonInstanceUnreadable,
                            [&] { return standin::getSnapshot(version, request, ca); });
}
