// Client layer and snapshot monitor of the engine (library VRXAPP).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sqlca.h"

// Interface version and data stream version of the snapshot monitor.
constexpr uint32_t VRX_MONITOR_VERSION = 9050000;  // 0x8A1790
constexpr uint32_t VRX_STREAM_VERSION = 7;

// Snapshot object types.
constexpr uint32_t VRX_OBJ_INSTANCE = 0x10001;
constexpr uint32_t VRX_OBJ_DATABASE = 0x10009;
constexpr uint32_t VRX_OBJ_APPLICATION = 0x1000A;

// The snapshot data stream: elements of an 8-byte header and its data,
// little-endian; an element of type 1 holds a run of nested elements.
struct MonElement {
    uint32_t size;     // data bytes after the 8-byte header
    uint16_t type;     // 1: the data is a run of nested elements
    uint16_t element;  // element identifier
};
static_assert(sizeof(MonElement) == 8);

constexpr uint32_t MON_HEADER_SIZE = 8;
constexpr uint16_t MON_TYPE_HEADER = 1;
constexpr uint16_t MON_TYPE_STRING = 2;
constexpr uint16_t MON_TYPE_U32 = 3;
constexpr uint16_t MON_TYPE_U64 = 4;

// Element identifiers of the snapshots.
constexpr uint16_t MON_STREAM = 1;
constexpr uint16_t MON_APPLICATION = 5;
constexpr uint16_t MON_PRIVATE_MEMORY = 10;
constexpr uint16_t MON_DATABASE = 13;
constexpr uint16_t MON_POOL = 40;
constexpr uint16_t MON_APPLICATION_NUMBER = 302;
constexpr uint16_t MON_DATABASE_NAME = 321;
constexpr uint16_t MON_PRIVATE_MEMORY_NUMBER = 549;
constexpr uint16_t MON_POOL_ID = 686;
constexpr uint16_t MON_POOL_CURRENT = 687;
constexpr uint16_t MON_POOL_MAXIMUM = 688;
constexpr uint16_t MON_POOL_HIGH_WATER = 689;
constexpr uint16_t MON_BUFFER_POOL_NAME = 874;

extern "C" {

// One object entry of a monitor request. Only the count and the type are set
// by a client; the rest of the entry belongs to the engine and stays zero.
struct MonRequest {
    uint32_t objectCount;  // 1
    uint32_t reserved;     // 0
    uint32_t objectType;   // VRX_OBJ_*
    uint8_t engineArea[36];
};

struct MonSizeRequest {
    MonRequest* request;
    uint32_t* estimate;      // receives the size estimate in bytes
    uint32_t streamVersion;  // VRX_STREAM_VERSION
    int32_t partition;       // -1
    uint32_t selector;       // 0
};

// Filled by the engine on a take; a client never reads it.
struct MonSnapshotOutput {
    uint32_t bytesWritten;
    uint32_t objectsWritten;
    uint64_t reserved[2];
};

struct MonSnapshotRequest {
    MonRequest* request;
    MonSnapshotOutput* output;
    void* buffer;
    uint32_t streamVersion;  // VRX_STREAM_VERSION
    uint32_t bufferSize;
    uint32_t flags;        // 0
    int32_t partition;     // -1
    uint32_t* engineWord;  // filled by the engine; never read by a client
    uint32_t selector;     // 0
};

int32_t sqleInitApplicationEnvironment(uint32_t reserved1, uint32_t reserved2, uint32_t mode,
                                       sqlca* ca);
int32_t vrxGetSnapshotSize(uint32_t version, MonSizeRequest* request, sqlca* ca);
int32_t vrxGetSnapshot(uint32_t version, MonSnapshotRequest* request, sqlca* ca);

}  // extern "C"

static_assert(offsetof(MonRequest, objectType) == 8);
static_assert(offsetof(MonSizeRequest, estimate) == 8);
static_assert(offsetof(MonSizeRequest, streamVersion) == 16);
static_assert(offsetof(MonSizeRequest, partition) == 20);
static_assert(offsetof(MonSizeRequest, selector) == 24);
static_assert(offsetof(MonSnapshotRequest, output) == 8);
static_assert(offsetof(MonSnapshotRequest, buffer) == 16);
static_assert(offsetof(MonSnapshotRequest, streamVersion) == 24);
static_assert(offsetof(MonSnapshotRequest, bufferSize) == 28);
static_assert(offsetof(MonSnapshotRequest, flags) == 32);
static_assert(offsetof(MonSnapshotRequest, partition) == 36);
static_assert(offsetof(MonSnapshotRequest, engineWord) == 40);
static_assert(offsetof(MonSnapshotRequest, selector) == 48);
