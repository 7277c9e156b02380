#include "html/memoryMap.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <unordered_map>

namespace memstat {

namespace {

// The area a size is drawn as: a negative size counts as 0.
double drawn(const Size& size) {
    return size && *size > 0 ? static_cast<double>(*size) : 0;
}

// A member of a group, before it has a place.
struct Item {
    double value = 0;
    TileKind kind = TileKind::Pool;
    Scope scope = Scope::Instance;
    uint32_t index = 0;  // a pool's or owner's index, a database, or a region's slot
};

// Largest first, as the layout wants them; equal sizes keep the stream's order.
void sortLargestFirst(std::vector<Item>& items) {
    std::ranges::stable_sort(items, std::greater{}, &Item::value);
}

// How many members of a group are large enough to be shown: a prefix, as
// the members come largest first.
size_t shown(std::span<const Item> members, double least) {
    size_t kept = 0;
    while (kept < members.size() && members[kept].value >= least && members[kept].value > 0)
        ++kept;
    return kept;
}

// The groups of a sample and their members, each list largest first. The
// regions and the applications of each database are sorted once; an
// owner's few pools are sorted when first asked for and kept, as the search
// for the least area asks for the same owners again at every step.
class Hierarchy {
  public:
    explicit Hierarchy(const ReportSample& sample) : sample_(sample) {
        std::vector<Item> instance, sections;
        std::vector<uint32_t> databases;  // in the order they first come
        std::vector<std::vector<Item>> databasePools(sample.nameCount());
        applications_.resize(sample.nameCount());
        const auto seen = [&](uint32_t database) {
            if (databasePools[database].empty() && applications_[database].empty())
                databases.push_back(database);
        };
        for (uint32_t i = 0; i < sample.ownerCount(); ++i) {
            const StoredOwner owner = sample.owner(i);
            switch (owner.scope) {
                case Scope::Instance:
                case Scope::Database: {
                    std::vector<Item>& pools =
                        owner.scope == Scope::Instance ? instance : databasePools[owner.database];
                    if (owner.scope == Scope::Database)
                        seen(owner.database);
                    appendPools(pools, owner);
                    break;
                }
                case Scope::Application:
                    seen(owner.database);
                    applications_[owner.database].push_back(
                        {drawn(sample.keyTotal(owner)), TileKind::Owner, owner.scope, i});
                    break;
                case Scope::Private:
                    sections.push_back(
                        {drawn(sample.keyTotal(owner)), TileKind::Owner, owner.scope, i});
                    break;
            }
        }
        addRegion(std::move(instance), Scope::Instance, ReportSample::kNoName);
        for (const uint32_t database : databases) {
            std::vector<Item>& members = databasePools[database];
            std::vector<Item>& applications = applications_[database];
            if (!applications.empty()) {
                sortLargestFirst(applications);
                members.push_back(
                    {sum(applications), TileKind::Applications, Scope::Application, database});
            }
            addRegion(std::move(members), Scope::Database, database);
        }
        addRegion(std::move(sections), Scope::Private, ReportSample::kNoName);
        sortLargestFirst(regions_);
    }

    std::span<const Item> regions() const { return regions_; }
    uint32_t regionDatabase(uint32_t slot) const { return regionDatabase_[slot]; }

    // The members of `item`, largest first.
    std::span<const Item> members(const Item& item) const {
        switch (item.kind) {
            case TileKind::Region:
                return regionMembers_[item.index];
            case TileKind::Applications:
                return applications_[item.index];
            case TileKind::Owner: {
                auto [pools, added] = ownerPools_.try_emplace(item.index);
                if (added) {
                    appendPools(pools->second, sample_.owner(item.index));
                    sortLargestFirst(pools->second);
                }
                return pools->second;
            }
            case TileKind::Pool:
            case TileKind::Others:
                break;
        }
        return {};
    }

  private:
    static double sum(std::span<const Item> items) {
        double total = 0;
        for (const Item& item : items)
            total += item.value;
        return total;
    }

    void appendPools(std::vector<Item>& items, const StoredOwner& owner) const {
        for (uint32_t i = 0; i < owner.poolCount; ++i) {
            const auto index = static_cast<uint32_t>(owner.firstPool + i);
            items.push_back({drawn(sample_.poolSize(index)), TileKind::Pool, owner.scope, index});
        }
    }

    void addRegion(std::vector<Item> members, Scope scope, uint32_t database) {
        if (members.empty())
            return;
        sortLargestFirst(members);
        const auto slot = static_cast<uint32_t>(regionMembers_.size());
        regions_.push_back({sum(members), TileKind::Region, scope, slot});
        regionMembers_.push_back(std::move(members));
        regionDatabase_.push_back(database);
    }

    const ReportSample& sample_;
    std::vector<Item> regions_;
    std::vector<std::vector<Item>> regionMembers_;
    std::vector<uint32_t> regionDatabase_;
    std::vector<std::vector<Item>> applications_;                         // by database
    mutable std::unordered_map<uint32_t, std::vector<Item>> ownerPools_;  // by owner
};

// How many tiles a group's members make when a member needs `least` to be
// shown: each shown member, the members of those that are groups, and one
// Others tile for the rest.
size_t tileCount(const Hierarchy& tree, std::span<const Item> members, double least) {
    const size_t kept = shown(members, least);
    size_t count = kept < members.size() && members[kept].value > 0 ? 1 : 0;
    for (size_t i = 0; i < kept; ++i) {
        ++count;
        const std::span<const Item> inner = tree.members(members[i]);
        if (shown(inner, least) > 0)
            count += tileCount(tree, inner, least);
    }
    return count;
}

class Placer {
  public:
    Placer(const Hierarchy& tree, MemoryMap& map, double least)
        : tree_(tree), map_(map), least_(least) {}

    // Lays out a group's shown members and their Others tile in `frame`.
    void place(std::span<const Item> members, const Rect& frame, uint8_t depth, Scope scope) {
        const size_t kept = shown(members, least_);
        std::vector<Item> placed(members.begin(), members.begin() + static_cast<ptrdiff_t>(kept));
        Item others{0, TileKind::Others, scope, static_cast<uint32_t>(members.size() - kept)};
        for (size_t i = kept; i < members.size(); ++i)
            others.value += members[i].value;
        if (others.value > 0) {
            placed.push_back(others);
            sortLargestFirst(placed);
        }
        std::vector<double> sizes(placed.size());
        std::ranges::transform(placed, sizes.begin(), &Item::value);
        const std::vector<Rect> rects = squarify(sizes, frame);
        for (size_t i = 0; i < placed.size(); ++i)
            placeItem(placed[i], rects[i], depth);
    }

  private:
    void placeItem(const Item& item, const Rect& rect, uint8_t depth) {
        const std::span<const Item> inner = tree_.members(item);
        const bool leaf = shown(inner, least_) == 0;
        Tile tile{rect, item.kind, item.scope, item.index, depth, leaf, item.value};
        if (item.kind == TileKind::Region)
            tile.index = tree_.regionDatabase(item.index);
        map_.tiles.push_back(tile);
        if (!leaf)
            place(inner, rect, static_cast<uint8_t>(depth + 1), item.scope);
    }

    const Hierarchy& tree_;
    MemoryMap& map_;
    const double least_;
};

}  // namespace

MemoryMap layOutMemory(const ReportSample& sample, const Rect& frame, size_t maxTiles) {
    MemoryMap map;
    const Hierarchy tree(sample);
    for (const Item& region : tree.regions())
        map.total += region.value;
    if (map.total <= 0 || frame.area() <= 0)
        return map;

    // The least area in square pixels, as a size: 1 pixel, or the least
    // area that keeps to maxTiles, found by bisection, as fewer tiles come
    // of every larger area.
    const double perPixel = map.total / frame.area();
    const auto fits = [&](double area) {
        return tileCount(tree, tree.regions(), area * perPixel) <= maxTiles;
    };
    if (!fits(map.leastArea)) {
        double low = map.leastArea, high = frame.area();
        for (int step = 0; step < 60 && high / low > 1.001; ++step) {
            const double middle = std::sqrt(low * high);
            (fits(middle) ? high : low) = middle;
        }
        map.leastArea = high;
    }
    Placer(tree, map, map.leastArea * perPixel).place(tree.regions(), frame, 0, Scope::Instance);
    return map;
}

}  // namespace memstat
