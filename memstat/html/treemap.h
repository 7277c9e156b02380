// The squarified treemap layout (Bruls, Huizing and van Wijk, 2000): sizes
// as rectangles whose areas are in proportion to them, laid out in rows
// along the shorter side of what is left, each row as close to squares as
// the sizes allow.
#pragma once

#include <span>
#include <vector>

namespace memstat {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double area() const { return width * height; }
};

// One rectangle per size, in the order of `sizes`, tiling `area`. The sizes
// should come largest first, as the layout assumes; a size below 0 counts
// as 0, and a size of 0 gets a rectangle without area.
std::vector<Rect> squarify(std::span<const double> sizes, const Rect& area);

}  // namespace memstat
