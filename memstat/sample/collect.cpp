/*
 * Takes one sample of the engine's memory. It reads the engine clock, takes one snapshot per
 * wanted scope and walks each snapshot's sections into Owner records that go to a SampleSink. The
 * sink sees beginSample, then beginScope, owner calls and endScope for each scope, then endSample,
 * but only while every step succeeds. Any failure returns its status at once, and the events that
 * would follow it are never sent. Walk reuses one Owner across sections, so each section resets
 * the owner fields that it sets. A section missing a required element stops the walk with kDamaged
 * and a description.
 */
#include "sample/collect.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>

#include "engine/vrxapp.h"
#include "engine/vrxsys.h"
#include "messages/mtrkMessages.h"
#include "messages/mtrkStatus.h"
#include "monitor/mtrkPoolCursor.h"
#include "monitor/mtrkRegion.h"
#include "monitor/mtrkSnapshot.h"
#include "monitor/mtrkStream.h"

namespace memstat {

namespace {

// The engine's buffer pool names are at most 255 bytes, as vrxmtrk -v shows them.
constexpr uint32_t kBufferPoolNameSize = 256;

// Walks the sections of one snapshot into owners.
class Walk {
  public:
    // The engine's maximum pool id is read once, so every section of a walk opens its pool cursor
    // with the same bound.
    Walk(const Selection& selection, SampleSink& sink)
        : selection_(selection), sink_(sink), maxPoolId_(sqloGetMaxMemPoolID()) {}

    // The whole instance stream is one owner. Resetting it clears anything left by an earlier use
    // of the member.
    CollectResult instance(const char* stream, uint32_t length) {
        owner_ = {};
        owner_.scope = Scope::Instance;
        if (!readPools(stream, length))
            return damaged_;
        sink_.owner(owner_);
        return {};
    }

    // The number is reset because owner_ may still hold one from an earlier section. An unselected
    // database returns true, so it is skipped and the walk goes on.
    CollectResult databases(const char* stream, uint32_t length) {
        return sections(stream, length, MON_DATABASE, [&](const char* data, uint32_t size) {
            owner_.scope = Scope::Database;
            owner_.number = 0;
            if (!readName(data, size, "a database section without its name"))
                return false;
            return !selectedDatabase() || (readPools(data, size) && emit());
        });
    }

    // An empty handle list selects every application of the selected databases.
    CollectResult applications(const char* stream, uint32_t length) {
        return sections(stream, length, MON_APPLICATION, [&](const char* data, uint32_t size) {
            owner_.scope = Scope::Application;
            if (mtrkGetU32(MON_APPLICATION_NUMBER, data, size, &owner_.number) != 0)
                return fail("an application section without its handle");
            if (!readName(data, size, "an application section without its database"))
                return false;
            const auto& handles = selection_.applications;
            if (!selectedDatabase() ||
                (!handles.empty() && std::ranges::find(handles, owner_.number) == handles.end()))
                return true;
            return readPools(data, size) && emit();
        });
    }

    // The database name is cleared because private owners have none, and owner_ would otherwise
    // keep the last one read.
    CollectResult privateSections(const char* stream, uint32_t length) {
        return sections(stream, length, MON_PRIVATE_MEMORY, [&](const char* data, uint32_t size) {
            owner_.scope = Scope::Private;
            owner_.database.clear();
            if (mtrkGetU32(MON_PRIVATE_MEMORY_NUMBER, data, size, &owner_.number) != 0)
                return fail("a private memory section without its number");
            return readPools(data, size) && emit();
        });
    }

  private:
    // Each search continues from the `data` and `remaining` that the previous find left. Any
    // nonzero result from the find ends the loop normally, and only a section that visit rejects
    // ends it with damaged_.
    template <typename Visit>
    CollectResult sections(const char* stream, uint32_t length, uint16_t element, Visit visit) {
        const char* section = nullptr;
        const char* data = nullptr;
        uint32_t remaining = 0;
        for (int32_t found =
                 mtrkFindNextElement(stream, length, &section, &data, &remaining, element);
             found == 0;
             found = mtrkFindNextElement(data, remaining, &section, &data, &remaining, element)) {
            if (!visit(data, mtrkSectionLength(section, remaining)))
                return damaged_;
        }
        return {};
    }

    // Returns true so that it can end a chain of `&&` calls.
    bool emit() {
        sink_.owner(owner_);
        return true;
    }

    // Records the reason and returns false, so callers can simply return fail(...).
    bool fail(const char* what) {
        damaged_ = {kDamaged, what};
        return false;
    }

    // The name buffer is emptied first and read into a fixed MTRK_TEXT_SIZE buffer before it is
    // copied into the owner.
    bool readName(const char* data, uint32_t size, const char* missing) {
        name_[0] = '\0';
        if (mtrkGetString(MON_DATABASE_NAME, data, size, name_, sizeof name_) != 0)
            return fail(missing);
        owner_.database.assign(name_);
        return true;
    }

    // An empty list selects every database.
    bool selectedDatabase() const {
        const auto& names = selection_.databases;
        return names.empty() || std::ranges::find(names, owner_.database) != names.end();
    }

    // The pools of a section, as vrxmtrk reads them: through the pool
    // cursor, with the engine's maximum as the walk read it at its start.
    bool readPools(const char* start, uint32_t length) {
        // The pools are cleared because owner_ is shared by every section of a walk.
        owner_.pools.clear();
        MtrkPoolCursor cursor;
        mtrkOpenPoolCursor(&cursor, start, length, maxPoolId_);
        MtrkPool found;
        int32_t rc = 0;
        // Only MTRK_POOL_DAMAGED counts as damage. Any other nonzero code from the cursor simply
        // ends the pool list.
        while ((rc = mtrkNextKnownPool(&cursor, &found)) == 0) {
            Pool& pool = owner_.pools.emplace_back();
            pool.id = found.id;
            // A size that cannot be read keeps its empty value, which the table shows as "-" and
            // CSV as an empty field.
            readSize(mtrkGetPoolCurrentSize, found, pool.sizes.current);
            readSize(mtrkGetPoolMaximum, found, pool.sizes.maximum);
            readSize(mtrkGetPoolHighWater, found, pool.sizes.highWater);
            // A buffer pool name is set only when the pool element carries one.
            char bufferPool[kBufferPoolNameSize];
            if (mtrkGetString(MON_BUFFER_POOL_NAME, found.data, found.length, bufferPool,
                              sizeof bufferPool) == 0)
                pool.bufferPool = bufferPool;
        }
        return rc != MTRK_POOL_DAMAGED || fail("a pool element without its number");
    }

    static void readSize(int32_t (*get)(const char*, uint32_t, int64_t*), const MtrkPool& pool,
                         Size& size) {
        int64_t value = 0;
        if (get(pool.data, pool.length, &value) == 0)
            size = value;
    }

    const Selection& selection_;
    SampleSink& sink_;
    const uint32_t maxPoolId_;
    Owner owner_;
    CollectResult damaged_;
    char name_[MTRK_TEXT_SIZE];
};

// The engine's clock, with the offset that the C runtime gives its local time.
CollectResult readClock(SampleTime& time) {
    // A clock failure is logged, and the log result becomes the status, so no sample is begun.
    SqloDateTime now{};
    const int32_t rc = sqlogetdatetime(&now);
    if (rc != 0) {
        return {mtrkLogFailure(MTRK_FID_SAMPLE_CLOCK, MTRK_PROBE_50,
                               "Error in call to sqlogetdatetime.\nrc=", rc, true),
                {}};
    }
    // The offset starts at 0 and remains 0 if mktime cannot interpret the time.
    time = {now.year, now.month, now.day, now.hour, now.minute, now.second, 0};
    std::tm local{};
    local.tm_year = now.year - 1900;
    local.tm_mon = now.month - 1;
    local.tm_mday = now.day;
    local.tm_hour = now.hour;
    local.tm_min = now.minute;
    local.tm_sec = now.second;
    // A value of -1 lets mktime decide daylight saving time. After mktime, tm_gmtoff holds seconds
    // east of UTC, so 19800 becomes an offset of 330 minutes.
    local.tm_isdst = -1;
    if (std::mktime(&local) != -1)
        time.offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
    return {};
}

// A snapshot block, taken once and released with its holder.
struct Snapshot {
    char* block = nullptr;
    uint32_t size = 0;
    std::optional<int32_t> taken;

    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() { mtrkReleaseSnapshot(&block); }
    // The first call's result is cached, so a later call for another scope reuses the same block
    // and does not take a second snapshot.
    int32_t take(uint32_t objectType) {
        if (!taken)
            taken = mtrkGetSnapshot(&block, objectType, &size);
        return *taken;
    }
};

// Every scope except Instance and Database uses the application object, which also holds the
// private memory sections.
constexpr uint32_t objectType(Scope scope) {
    switch (scope) {
        case Scope::Instance:
            return VRX_OBJ_INSTANCE;
        case Scope::Database:
            return VRX_OBJ_DATABASE;
        default:
            return VRX_OBJ_APPLICATION;
    }
}

// Takes and walks the snapshots of the scopes that `selection` wants. The
// application snapshot holds the private memory sections too: one take
// serves both scopes, and it is released last, before the sample's end, so
// that a writer that lays out the whole sample there does so without it.
CollectResult walkSnapshots(const Selection& selection, SampleSink& sink) {
    // This snapshot is declared outside the loop, so it lives until the function returns. `own` is
    // released at the end of each iteration.
    Snapshot applications;
    for (Scope scope : kScopes) {
        if (!selection.wants(scope))
            continue;
        Snapshot own;
        // The Application scope and every scope ordered after it share the one applications
        // snapshot.
        Snapshot& snapshot = scope >= Scope::Application ? applications : own;
        const int32_t rc = snapshot.take(objectType(scope));
        // Nothing to report is not an error. The scope still gets its beginScope and endScope,
        // with no owners between them.
        if (rc != 0 && rc != MTRK_RC_NOTHING_TO_REPORT)
            return {rc, {}};
        sink.beginScope(scope);
        if (rc == 0) {
            CollectResult walked =
                walkSnapshot(scope, snapshot.block, mtrkStreamLength(snapshot.block, snapshot.size),
                             selection, sink);
            // A failed walk returns without sending endScope, and the caller then skips endSample.
            if (walked.status != 0)
                return walked;
        }
        sink.endScope(scope);
    }
    return {};
}

}  // namespace

// A fresh Walk is created for each call, so no owner or damage state carries over from one scope
// to the next.
CollectResult walkSnapshot(Scope scope, const char* stream, uint32_t length,
                           const Selection& selection, SampleSink& sink) {
    Walk walk(selection, sink);
    switch (scope) {
        case Scope::Instance:
            return walk.instance(stream, length);
        case Scope::Database:
            return walk.databases(stream, length);
        case Scope::Application:
            return walk.applications(stream, length);
        case Scope::Private:
            return walk.privateSections(stream, length);
    }
    // Reached only for a scope value that no case names, and it reports success with no owners.
    return {};
}

// beginSample follows only a successful clock read, and endSample follows only a successful walk
// of every scope.
CollectResult collectSample(const Selection& selection, SampleSink& sink) {
    SampleTime time;
    CollectResult result = readClock(time);
    if (result.status != 0)
        return result;
    sink.beginSample(time);
    result = walkSnapshots(selection, sink);
    if (result.status == 0)
        sink.endSample();
    return result;
}

}  // namespace memstat
