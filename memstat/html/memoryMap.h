// The nested treemap of a sample: the instance's pools, each database with
// its pools and its applications, and the private memory sections, each an
// area in proportion to its size. Owners and pools too small to see merge
// into one "others" tile per group, so that the picture of an instance of
// any size has a bounded number of tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "html/reportSample.h"
#include "html/treemap.h"
#include "sample/filters.h"

namespace memstat {

enum class TileKind : uint8_t {
    Region,        // the instance's pools, a database, or the private sections
    Applications,  // the applications of a database
    Owner,         // an application or a private section
    Pool,
    Others,  // the members of a group too small to show, as one
};

struct Tile {
    Rect rect;
    TileKind kind = TileKind::Region;
    Scope scope = Scope::Instance;
    // A region's or application group's database (a name's index, or
    // ReportSample::kNoName), an owner's or a pool's index in the store, or
    // how many members an Others tile stands for.
    uint32_t index = 0;
    uint8_t depth = 0;  // 0 for a region
    bool leaf = false;  // drawn as an area; the rest are outlines around areas
    double value = 0;   // the size the area stands for
};

struct MemoryMap {
    std::vector<Tile> tiles;  // every group before its members
    double total = 0;         // of the sizes laid out
    // The least area in square pixels that a member of a group needs to be
    // shown: 1, or more where an instance has more tiles than the page can hold.
    double leastArea = 1;
};

// Lays out `sample`'s key sizes in `frame` (in pixels) with at most about
// `maxTiles` tiles. A negative size counts as 0; a size of 0 gets no tile.
MemoryMap layOutMemory(const ReportSample& sample, const Rect& frame, size_t maxTiles);

}  // namespace memstat
