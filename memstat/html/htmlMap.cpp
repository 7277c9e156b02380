// The treemap as SVG: areas first, then the outlines of the groups over
// them, then the labels that fit. Every tile has a <title> that a browser
// shows as its tooltip.
#include <cstdio>
#include <string>

#include "html/htmlParts.h"
#include "html/memoryMap.h"

namespace memstat {

namespace {

// The average width of a character of the labels (11 px sans-serif) and
// the height of a line of them.
constexpr double kCharWidth = 6.6, kLineHeight = 14;

// The digit picks one of the four classes named with it (s0–s3, c0–c3, d0–d3); for example, seed 6
// gives '2'.
char shade(uint32_t seed) {
    return static_cast<char>('0' + seed % 4);
}

// The comparisons are strict, so rectangles that only share an edge do not overlap.
bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

class MapWriter {
  public:
    MapWriter(HtmlOut& html, const ReportSample& sample, PoolNames& names)
        : html_(html), sample_(sample), names_(names), key_(sample.key()) {}

    void write() {
        // Leaves are drawn first and group outlines after them, so the outlines lie on top; the
        // labels come last, above both.
        const MemoryMap map = layOutMemory(sample_, kMapFrame, kMaxTiles);
        html_.put("<svg id=\"map\" xmlns=\"http://www.w3.org/2000/svg\" width=\"")
            .pixels(kMapFrame.width)
            .put("\" height=\"")
            .pixels(kMapFrame.height)
            .put("\" viewBox=\"0 0 ")
            .pixels(kMapFrame.width)
            .put(" ")
            .pixels(kMapFrame.height)
            .put(
                "\" role=\"img\" aria-label=\"Treemap of the memory pools\">\n<g "
                "class=\"areas\">\n");
        for (const Tile& tile : map.tiles) {
            if (tile.leaf)
                area(tile);
        }
        html_.put("</g>\n<g class=\"groups\">\n");
        for (const Tile& tile : map.tiles) {
            if (!tile.leaf)
                outline(tile);
        }
        html_.put("</g>\n<g class=\"labels\">\n");
        labels(map);
        html_.put("</g>\n</svg>\n<p class=\"note\">");
        if (map.tiles.empty()) {
            html_.put("No memory to show.");
        } else {
            char least[32];
            // When leastArea is 1 or less, the note says "one pixel" instead of a number.
            std::snprintf(least, sizeof least, "%.0f", map.leastArea);
            html_.put("Areas are ")
                .put(sizeName(key_))
                .put(" sizes. Members of a group smaller than ")
                .put(map.leastArea > 1 ? least : "one")
                .put(map.leastArea > 1 ? " square pixels" : " pixel")
                .put(" are merged as \xE2\x80\x9CN others\xE2\x80\x9D.");
        }
        html_.put("</p>\n");
    }

  private:
    void rect(const Tile& tile) {
        html_.put(" x=\"")
            .pixels(tile.rect.x)
            .put("\" y=\"")
            .pixels(tile.rect.y)
            .put("\" width=\"")
            .pixels(tile.rect.width)
            .put("\" height=\"")
            .pixels(tile.rect.height)
            .put('"');
    }

    void area(const Tile& tile) {
        const bool others = tile.kind == TileKind::Others;
        // Pools are shaded by their id rather than their position, so a pool keeps its shade while
        // the tiles around it change.
        uint32_t seed = tile.index;
        if (tile.kind == TileKind::Pool)
            seed = sample_.pool(tile.index).id;
        // The scope picks the hue class, and the seed picks the shade within that hue; "others"
        // tiles get their own pale fill instead of a shade.
        html_.put("<rect class=\"tile s").put(shade(static_cast<uint32_t>(tile.scope)));
        if (others)
            html_.put(" others\"");
        else
            html_.put(" c").put(shade(seed)).put('"');
        rect(tile);
        // data-v holds the tile's value in whole bytes.
        html_.put(" data-v=\"").number(wholeBytes(tile.value)).put("\"><title>");
        title(tile);
        html_.put("</title></rect>\n");
    }

    void outline(const Tile& tile) {
        html_.put("<rect class=\"group d").put(shade(tile.depth)).put('"');
        rect(tile);
        html_.put("><title>");
        title(tile);
        html_.put("</title></rect>\n");
    }

    // What a tile stands for, its name and its sizes.
    void title(const Tile& tile) {
        // Owners and pools list their own current, maximum and high-water sizes and return; the
        // other kinds fall through to a single line giving the size the map is sorted by.
        switch (tile.kind) {
            case TileKind::Region:
                html_.text(regionName(tile));
                break;
            case TileKind::Applications:
                html_.put("the applications of ").text(sample_.name(tile.index));
                break;
            case TileKind::Owner: {
                const StoredOwner owner = sample_.owner(tile.index);
                html_.text(ownerName(sample_, owner))
                    .put(", ")
                    .number(owner.poolCount)
                    .put(owner.poolCount == 1 ? " pool" : " pools");
                sizes(sample_.totals(tile.index));
                return;
            }
            case TileKind::Pool: {
                const StoredPool& pool = sample_.pool(tile.index);
                const PoolName& name = names_.of(pool.id);
                html_.text(ownerName(sample_, sample_.owner(sample_.ownerOf(tile.index))))
                    .put(": ")
                    .text(poolLabel(sample_, names_, pool));
                if (!name.description.empty())
                    html_.put(" \xE2\x80\x93 ").text(name.description);
                sizes(pool.sizes);
                return;
            }
            case TileKind::Others:
                html_.number(tile.index)
                    .put(tile.index == 1 ? " other, each" : " others, each")
                    .put(" too small to show");
                break;
        }
        html_.put("\n").put(sizeName(key_)).put(' ');
        html_.size(wholeBytes(tile.value));
    }

    void sizes(const Sizes& sizes) {
        html_.put("\ncurrent ").size(sizes.current);
        html_.put("\nmaximum ").size(sizes.maximum);
        html_.put("\nhigh water ").size(sizes.highWater);
    }

    std::string regionName(const Tile& tile) const {
        if (tile.scope == Scope::Instance)
            return "instance";
        if (tile.scope == Scope::Private)
            return "private memory";
        // For scopes other than instance and private, the tile's index is a name in the sample.
        return sample_.name(tile.index);
    }

    // Region names at their top left, and a leaf's name at its bottom left
    // where it fits and does not cross its region's name.
    void labels(const MemoryMap& map) {
        // Each leaf's label is checked against the box of the most recent Region label before it
        // in the tile list; until one is seen, this is a default-constructed Rect.
        Rect regionLabel;
        for (const Tile& tile : map.tiles) {
            std::string label;
            Rect box;
            if (tile.kind == TileKind::Region) {
                label = regionName(tile);
                // The width is an estimate, 6.6 px per byte of the label: "instance" gives 52.8
                // px, so its tile must be at least 58.8 px wide and 18 px high to show it.
                box = {tile.rect.x + 3, tile.rect.y + 2, width(label), kLineHeight};
                regionLabel = box;
            } else if (tile.leaf) {
                label = leafLabel(tile);
                box = {tile.rect.x + 3, tile.rect.y + tile.rect.height - kLineHeight - 2,
                       width(label), kLineHeight};
                if (overlaps(box, regionLabel))
                    continue;
            } else {
                continue;
            }
            // A label is shown only with 3 px of margin on each side and 2 px above and below;
            // otherwise it is skipped.
            if (box.width + 6 > tile.rect.width || box.height + 4 > tile.rect.height)
                continue;
            // The text's baseline sits 3 px above the bottom of its box.
            html_.put(tile.kind == TileKind::Region ? "<text class=\"region\" x=\"" : "<text x=\"")
                .pixels(box.x)
                .put("\" y=\"")
                .pixels(box.y + kLineHeight - 3)
                .put("\">")
                .text(label)
                .put("</text>\n");
        }
    }

    std::string leafLabel(const Tile& tile) const {
        switch (tile.kind) {
            case TileKind::Pool:
                return poolLabel(sample_, names_, sample_.pool(tile.index));
            case TileKind::Owner:
                return ownerName(sample_, sample_.owner(tile.index));
            case TileKind::Others:
                // For an "others" tile, the index holds the number of merged members.
                return std::to_string(tile.index) + (tile.index == 1 ? " other" : " others");
            case TileKind::Region:
            case TileKind::Applications:
                break;
        }
        // labels() calls this only for leaf tiles; regionName covers the remaining kinds.
        return regionName(tile);
    }

    static double width(std::string_view label) {
        return static_cast<double>(label.size()) * kCharWidth;
    }

    HtmlOut& html_;
    const ReportSample& sample_;
    PoolNames& names_;
    const SortKey key_;
};

}  // namespace

void writeMemoryMap(HtmlOut& html, const ReportSample& sample, PoolNames& names) {
    MapWriter(html, sample, names).write();
}

}  // namespace memstat
