#include "reports/mtrkPoolList.h"

#include <cstdio>
#include <cstring>

#include "engine/vrxosse.h"
#include "engine/vrxsys.h"
#include "messages/mtrkFunctionIds.h"
#include "messages/mtrkMessageNumbers.h"
#include "messages/mtrkMessages.h"
#include "messages/mtrkStatus.h"
#include "messages/mtrkTrace.h"
#include "monitor/mtrkPoolCursor.h"
#include "monitor/mtrkRegion.h"
#include "monitor/mtrkStream.h"
#include "mtrkOptions.h"
#include "platform.h"
#include "reports/mtrkPoolNames.h"

namespace {

// The application report shows, for each database, this one pool.
constexpr uint32_t DATABASE_SHARED_POOL_ID = 20;

// A pool element that cannot be read marks the whole stream as damaged.
constexpr int32_t INCONSISTENT_STREAM = 1;

struct SizeSelector {
    uint16_t element;
    uint32_t message;
};

SizeSelector selectSize(const MtrkOptions* options) {
    if (options->maximum) {
        return {MON_POOL_MAXIMUM, MSG_POOL_MAXIMUM};
    }
    if (options->highWater) {
        return {MON_POOL_HIGH_WATER, MSG_POOL_HIGH_WATER};
    }
    return {MON_POOL_CURRENT, MSG_POOL_CURRENT};
}

int32_t inconsistentStream() {
    gLastRc = INCONSISTENT_STREAM;
    return MTRK_RC_RECORDED;
}

// Appends `text` to a column line; what does not fit into the line's 249
// characters is dropped.
void appendColumn(char* line, const char* text) {
    size_t used = strlen(line);
    if (used >= MTRK_LINE_SIZE) {
        return;
    }
    size_t room = MTRK_LINE_SIZE - used;
    size_t length = 0;
    while (length < room && text[length] != '\0') {
        ++length;
    }
    memcpy(line + used, text, length);
    if (length < room) {
        line[used + length] = '\0';
    }
    line[MTRK_LINE_SIZE - 1] = '\0';
}

void printLinePair(char* namesLine, char* sizesLine) {
    printf("   %s\n", namesLine);
    printf("   %s\n\n", sizesLine);
    namesLine[0] = '\0';
    sizesLine[0] = '\0';
}

void printPendingLines(char* namesLine, char* sizesLine) {
    if (namesLine[0] != '\0') {
        printLinePair(namesLine, sizesLine);
    }
}

// The pools of a region that holds at least one pool element, in rows;
// *sum adds up the sizes printed.
int32_t printPools(MtrkPoolCursor* pools, const MtrkOptions* options, bool showBufferPoolName,
                   int64_t* sum) {
    char namesLine[MTRK_LINE_SIZE] = {};
    char sizesLine[MTRK_LINE_SIZE] = {};
    MtrkPool pool;
    int32_t rc = 0;
    int32_t step = 0;
    while ((step = mtrkNextKnownPool(pools, &pool)) != MTRK_POOL_END) {
        int64_t size = 0;
        rc = step == MTRK_POOL_DAMAGED ? inconsistentStream()
                                       : mtrkPrintPoolRow(&pool, options, showBufferPoolName, &size,
                                                          namesLine, sizesLine);
        if (rc != 0) {
            if (rc == MTRK_RC_RECORDED) {
                mtrkLogFailure(MTRK_FID_PRINT_POOL_LIST, MTRK_PROBE_50,
                               "Inconsistent Monitor output.\nrc=", gLastRc, false);
            }
            return rc;
        }
        *sum = mtrkAddSize(*sum, size);
        if (strlen(namesLine) > MTRK_LINE_FLUSH) {
            printLinePair(namesLine, sizesLine);
        }
    }
    printPendingLines(namesLine, sizesLine);
    return options->verbose ? mtrkPrintTotal(*sum) : 0;
}

// The first pool of a database section that bears the shared pool's id:
// 0, MTRK_POOL_END or MTRK_POOL_DAMAGED. Pools with a higher id are of no
// interest here; whether the engine knows the shared pool is asked only
// once it is found, so that an unknown one still ends the search.
int32_t findSharedPool(const char* start, uint32_t length, MtrkPool* pool) {
    MtrkPoolCursor pools;
    mtrkOpenPoolCursor(&pools, start, length, DATABASE_SHARED_POOL_ID);
    int32_t rc = 0;
    do {
        rc = mtrkNextKnownPool(&pools, pool);
    } while (rc == 0 && pool->id != DATABASE_SHARED_POOL_ID);
    return rc;
}

// Prints the shared pool unless the engine does not know it, which leaves
// it out as every pool list does; *printed is the size printed.
int32_t printSharedPool(const MtrkPool* pool, const MtrkOptions* options, char* namesLine,
                        char* sizesLine, int64_t* printed) {
    *printed = 0;
    if (!mtrkIsKnownPoolId(pool->id, sqloGetMaxMemPoolID())) {
        return 0;
    }
    int64_t size = 0;
    int32_t rc = mtrkPrintPoolRow(pool, options, false, &size, namesLine, sizesLine);
    if (rc == 0) {
        *printed = size;
    }
    return rc;
}

}  // namespace

int32_t mtrkPrintPoolRow(const MtrkPool* pool, const MtrkOptions* options, bool showBufferPoolName,
                         int64_t* poolSize, char* namesLine, char* sizesLine) {
    *poolSize = 0;
    // Empty unless the pool names its buffer pool; only the text up to its
    // terminator is ever read, so the rest of the buffer is not cleared.
    char bufferPoolName[MTRK_BUFFER_POOL_NAME_SIZE];
    bufferPoolName[0] = '\0';
    if (options->verbose) {
        mtrkGetBufferPoolName(pool->data, pool->length, bufferPoolName, sizeof bufferPoolName);
    } else {
        mtrkGetBufferPoolShortName(pool->data, pool->length, bufferPoolName, sizeof bufferPoolName);
    }

    SizeSelector selector = selectSize(options);
    int64_t value = 0;
    if (mtrkGetU64(selector.element, pool->data, pool->length, &value) != 0) {
        return inconsistentStream();
    }
    *poolSize = value;

    char label[MTRK_TEXT_SIZE];
    mtrkBuildPoolLabel(pool->id, bufferPoolName, showBufferPoolName, options, label);

    if (options->verbose) {
        char sizeText[MTRK_NUMBER_SIZE];
        ossSnprintf(sizeText, sizeof sizeText, MTRK_I64D, value);
        char message[MTRK_TEXT_SIZE];
        int32_t rc = mtrkGetMessage(selector.message, message, sizeof message, 2, label, sizeText);
        if (rc == 0) {
            printf("%s\n", message);
        }
        return rc;
    }

    char nameColumn[MTRK_COLUMN_SIZE];
    char sizeColumn[MTRK_COLUMN_SIZE];
    ossSnprintf(nameColumn, sizeof nameColumn, "%-12s", label);
    mtrkFormatSize(value, sizeColumn);
    appendColumn(namesLine, nameColumn);
    appendColumn(sizesLine, sizeColumn);
    // A size never reaches past its label's column, so the next size starts
    // under the next label (or a little to its left, never to its right).
    sizesLine[strlen(namesLine)] = '\0';
    return 0;
}

int32_t mtrkPrintPoolList(const char* start, uint32_t length, const MtrkOptions* options,
                          bool showBufferPoolName, int64_t* total) {
    uint32_t traceFlags = mtrkTraceEntry(MTRK_FID_PRINT_POOL_LIST);
    int64_t sum = 0;
    int32_t rc = 0;
    MtrkPoolCursor pools;
    if (mtrkOpenPoolCursor(&pools, start, length, sqloGetMaxMemPoolID()) != 0) {
        char message[MTRK_TEXT_SIZE];
        rc = mtrkGetMessage(MSG_NO_POOLS, message, sizeof message, 0);
        if (rc == 0) {
            printf("   %s\n\n", message);
        }
    } else {
        rc = printPools(&pools, options, showBufferPoolName, &sum);
    }
    if (total != nullptr) {
        *total = sum;
    }
    mtrkTraceExit(MTRK_FID_PRINT_POOL_LIST, traceFlags, rc);
    return rc;
}

int32_t mtrkPrintDatabasePool(const char* start, uint32_t length, const MtrkOptions* options,
                              const char* databaseName, int64_t* total) {
    char namesLine[MTRK_LINE_SIZE] = {};
    char sizesLine[MTRK_LINE_SIZE] = {};
    int32_t rc = 1;
    int64_t printed = 0;
    bool done = false;

    const char* section = nullptr;
    const char* sectionData = nullptr;
    uint32_t sectionRemaining = 0;
    int32_t found =
        mtrkFindNextElement(start, length, &section, &sectionData, &sectionRemaining, MON_DATABASE);
    while (found == 0 && !done) {
        uint32_t sectionLength = mtrkSectionLength(section, sectionRemaining);
        // Emptied, not cleared: the copy terminates what it writes, and
        // clearing 5000 bytes for every database of every application would
        // dominate the application report's time.
        char name[MTRK_TEXT_SIZE];
        name[0] = '\0';
        if (mtrkGetString(MON_DATABASE_NAME, sectionData, sectionLength, name, sizeof name) != 0) {
            break;
        }
        if (strncmp(databaseName, name, sizeof name) == 0) {
            MtrkPool pool;
            int32_t search = findSharedPool(sectionData, sectionLength, &pool);
            if (search == MTRK_POOL_DAMAGED) {
                rc = inconsistentStream();
            } else if (search == 0) {
                rc = printSharedPool(&pool, options, namesLine, sizesLine, &printed);
            }
            done = search != MTRK_POOL_END;
        }
        if (!done) {
            found = mtrkFindNextElement(sectionData, sectionRemaining, &section, &sectionData,
                                        &sectionRemaining, MON_DATABASE);
        }
    }

    printPendingLines(namesLine, sizesLine);
    if (printed >= 1 && options->verbose) {
        int32_t totalRc = mtrkPrintTotal(printed);
        if (totalRc != 0 && rc == 0) {
            rc = totalRc;
        }
    }
    *total = printed;
    return rc;
}

int64_t mtrkAddSize(int64_t sum, int64_t size) {
    return static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(size));
}

int32_t mtrkPrintTotal(int64_t total) {
    char number[MTRK_NUMBER_SIZE];
    ossSnprintf(number, sizeof number, MTRK_I64D, total);
    char message[MTRK_TEXT_SIZE];
    int32_t rc = mtrkGetMessage(MSG_TOTAL, message, sizeof message, 1, number);
    if (rc == 0) {
        printf("%s\n\n", message);
    }
    return rc;
}
