// The numbers of the messages of the catalog vrxmtrk.mo that the program
// prints.
#pragma once

#include <cstdint>

enum MtrkMessageNumber : uint32_t {
    // A pool line of the line-by-line layout: label and size.
    MSG_POOL_MAXIMUM = 0,
    MSG_POOL_HIGH_WATER = 1,
    MSG_POOL_CURRENT = 2,
    MSG_TOTAL = 3,
    MSG_DATABASE_HEADING = 21,
    MSG_PRIVATE_MEMORY_HEADING = 22,
    MSG_INSTANCE_HEADING = 23,
    MSG_TIMESTAMP = 24,
    MSG_APPLICATION_DATABASE_HEADING = 25,
    MSG_APPLICATION_HEADING = 26,
    MSG_USAGE_ERROR = 41,
    MSG_USAGE = 42,
    MSG_NO_POOLS = 44,
    MSG_INSTANCE_STOPPED = 45,
    MSG_NO_DATABASES = 46,
    MSG_NO_PRIVATE_MEMORY = 47,
    MSG_NOT_AUTHORIZED = 48,
    MSG_NO_APPLICATIONS = 49,
    MSG_HELP_INTERNAL_INTRO = 81,
    MSG_HELP_INTERNAL_LEGEND = 82,
    MSG_HELP_OPTIONS = 85,
};
