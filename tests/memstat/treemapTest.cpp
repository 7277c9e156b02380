// The squarified layout: the worked example of its authors, and on random
// sizes the properties a picture relies on (areas in proportion, inside the
// frame, no overlaps, near-square rectangles).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "html/treemap.h"

namespace memstat::test {
namespace {

constexpr double kEpsilon = 1e-9;

void expectRect(const Rect& got, const Rect& want) {
    EXPECT_NEAR(got.x, want.x, kEpsilon);
    EXPECT_NEAR(got.y, want.y, kEpsilon);
    EXPECT_NEAR(got.width, want.width, kEpsilon);
    EXPECT_NEAR(got.height, want.height, kEpsilon);
}

TEST(Squarify, LaysOutThePapersExampleRowByRow) {
    const std::vector<double> sizes{6, 6, 4, 3, 2, 2, 1};
    const auto r = squarify(sizes, {0, 0, 6, 4});
    ASSERT_EQ(r.size(), sizes.size());
    expectRect(r[0], {0, 0, 3, 2});  // 6 and 6 as a column of the height
    expectRect(r[1], {0, 2, 3, 2});
    expectRect(r[2], {3, 0, 12.0 / 7, 7.0 / 3});  // 4 and 3 across the top of the rest
    expectRect(r[3], {3 + 12.0 / 7, 0, 9.0 / 7, 7.0 / 3});
    expectRect(r[4], {3, 7.0 / 3, 1.2, 5.0 / 3});  // then 2, 2 and 1 as columns
    expectRect(r[5], {4.2, 7.0 / 3, 1.2, 5.0 / 3});
    expectRect(r[6], {5.4, 7.0 / 3, 0.6, 5.0 / 3});
}

TEST(Squarify, AreasAreInProportionInsideTheFrameWithoutOverlapping) {
    std::mt19937_64 random(20261208);
    for (int round = 0; round < 200; ++round) {
        std::vector<double> sizes(1 + random() % 60);
        for (double& size : sizes)
            size = static_cast<double>(random() % 1000000) * (random() % 4 == 0 ? 1000 : 1);
        std::ranges::sort(sizes, std::greater<>());
        const Rect frame{10, 20, 100.0 + static_cast<double>(random() % 900),
                         50.0 + static_cast<double>(random() % 500)};
        const auto r = squarify(sizes, frame);
        double total = 0;
        for (double size : sizes)
            total += size;
        for (size_t i = 0; i < r.size(); ++i) {
            const double share = total > 0 ? sizes[i] / total : 0;
            EXPECT_NEAR(r[i].area(), share * frame.area(), 1e-6 * frame.area()) << round;
            EXPECT_GE(r[i].x, frame.x - kEpsilon);
            EXPECT_GE(r[i].y, frame.y - kEpsilon);
            EXPECT_LE(r[i].x + r[i].width, frame.x + frame.width + 1e-6);
            EXPECT_LE(r[i].y + r[i].height, frame.y + frame.height + 1e-6);
            for (size_t j = 0; j < i; ++j) {
                const double w =
                    std::min(r[i].x + r[i].width, r[j].x + r[j].width) - std::max(r[i].x, r[j].x);
                const double h =
                    std::min(r[i].y + r[i].height, r[j].y + r[j].height) - std::max(r[i].y, r[j].y);
                EXPECT_FALSE(w > 1e-6 && h > 1e-6) << "rectangles " << j << " and " << i;
            }
        }
    }
}

TEST(Squarify, EqualSizesComeOutNearlySquare) {
    const std::vector<double> sizes(1000, 1.0);
    for (const Rect& r : squarify(sizes, {0, 0, 1600, 900})) {
        const double ratio = std::max(r.width / r.height, r.height / r.width);
        EXPECT_LT(ratio, 3.0) << r.width << " x " << r.height;
    }
}

TEST(Squarify, ZeroAndNegativeSizesGetNoArea) {
    const std::vector<double> sizes{5, 0, -3, 5, 0};
    const auto r = squarify(sizes, {0, 0, 10, 10});
    EXPECT_NEAR(r[0].area(), 50, kEpsilon);
    EXPECT_NEAR(r[3].area(), 50, kEpsilon);
    for (size_t i : {1, 2, 4})
        EXPECT_EQ(r[i].area(), 0) << i;
    for (const Rect& none : squarify(std::vector<double>{0, 0}, {0, 0, 10, 10}))
        EXPECT_EQ(none.area(), 0);
    EXPECT_TRUE(squarify({}, {0, 0, 10, 10}).empty());
}

}  // namespace
}  // namespace memstat::test
