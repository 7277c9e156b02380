// Printing the memory pools of one stream region.
#pragma once

#include <cstdint>

struct MtrkOptions;
struct MtrkPool;

// A printed column line holds at most 249 characters.
constexpr uint32_t MTRK_LINE_SIZE = 250;
// The names line is printed once it is longer than this.
constexpr uint32_t MTRK_LINE_FLUSH = 70;

// Prints one pool, a known one that the pool cursor handed out.
int32_t mtrkPrintPoolRow(const MtrkPool* pool, const MtrkOptions* options, bool showBufferPoolName,
                         int64_t* poolSize, char* namesLine, char* sizesLine);
int32_t mtrkPrintPoolList(const char* start, uint32_t length, const MtrkOptions* options,
                          bool showBufferPoolName, int64_t* total);
int32_t mtrkPrintDatabasePool(const char* start, uint32_t length, const MtrkOptions* options,
                              const char* databaseName, int64_t* total);
int32_t mtrkPrintTotal(int64_t total);

// Adds as a 64-bit two's complement counter does: a damaged stream may hold
// sizes whose sum does not fit, and a total is then the wrapped sum.
int64_t mtrkAddSize(int64_t sum, int64_t size);
