#include "html/treemap.h"

#include <algorithm>
#include <limits>

namespace memstat {

namespace {

// The worst aspect ratio (at least 1) of a row of areas summing to `sum`,
// the least `least` and the largest `most`, laid along a side of `side`.
double worstRatio(double sum, double least, double most, double side) {
    const double sideSquared = side * side, sumSquared = sum * sum;
    return std::max(sideSquared * most / sumSquared, sumSquared / (sideSquared * least));
}

}  // namespace

std::vector<Rect> squarify(std::span<const double> sizes, const Rect& area) {
    std::vector<Rect> placed(sizes.size(), Rect{area.x, area.y, 0, 0});
    double total = 0;
    for (const double size : sizes)
        total += std::max(size, 0.0);
    if (total <= 0 || area.area() <= 0)
        return placed;
    const double scale = area.area() / total;
    const auto scaled = [&](size_t i) { return std::max(sizes[i], 0.0) * scale; };

    Rect left = area;  // what the rows so far have not taken
    for (size_t first = 0; first < sizes.size();) {
        const double side = std::min(left.width, left.height);
        // Grow the row while that makes its worst rectangle no worse; sizes
        // of 0 have no aspect and simply join it.
        double sum = 0, least = std::numeric_limits<double>::infinity(), most = 0;
        double worst = std::numeric_limits<double>::infinity();
        size_t end = first;
        for (; end < sizes.size(); ++end) {
            const double a = scaled(end);
            if (a <= 0)
                continue;
            const double ratio = worstRatio(sum + a, std::min(least, a), std::max(most, a), side);
            if (sum > 0 && ratio > worst)
                break;
            sum += a;
            least = std::min(least, a);
            most = std::max(most, a);
            worst = ratio;
        }
        // The row fills a strip of the shorter side's length, across the
        // longer side: a column at the left or a row at the top.
        const bool column = left.width >= left.height;
        const double thickness = side > 0 ? sum / side : 0;
        double along = 0;
        for (size_t i = first; i < end; ++i) {
            const double length = thickness > 0 ? scaled(i) / thickness : 0;
            placed[i] = column ? Rect{left.x, left.y + along, thickness, length}
                               : Rect{left.x + along, left.y, length, thickness};
            along += length;
        }
        if (column) {
            left.x += thickness;
            left.width = std::max(0.0, left.width - thickness);
        } else {
            left.y += thickness;
            left.height = std::max(0.0, left.height - thickness);
        }
        first = end;
    }
    return placed;
}

}  // namespace memstat
