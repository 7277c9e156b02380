// The names that vrxmemstat's own output gives its labels and columns: the
// labels of its Prometheus series (the exporter's own ones too) and the
// columns of its CSV. The writers take their names from here, and --label
// refuses every one of them, so that a name added for a writer is refused
// as a constant label too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace memstat {

// The labels of the series, by what they say.
enum class SeriesLabel : uint8_t {
    Scope,
    Database,
    Pool,
    BufferPool,
    Section,
    Application,
    Id,
    Description,
    Version,
    Revision,
};

// In the order of SeriesLabel.
inline constexpr std::string_view kSeriesLabelNames[] = {
    "scope",       "database", "pool",        "buffer_pool", "section",
    "application", "id",       "description", "version",     "revision",
};

constexpr std::string_view labelName(SeriesLabel label) {
    return kSeriesLabelNames[static_cast<size_t>(label)];
}

// The CSV header, in the order of the row; --delta adds the second set.
inline constexpr std::string_view kCsvColumns[] = {
    "time",        "scope",       "database", "number",  "pool_id",    "pool",
    "description", "buffer_pool", "current",  "maximum", "high_water",
};
inline constexpr std::string_view kCsvDeltaColumns[] = {
    "change",
    "current_change",
    "maximum_change",
    "high_water_change",
};

// Every name above, once in a list of its own.
inline constexpr auto kOwnLabelNames = [] {
    std::array<std::string_view,
               std::size(kSeriesLabelNames) + std::size(kCsvColumns) + std::size(kCsvDeltaColumns)>
        names{};
    size_t at = 0;
    for (const auto& list : {std::span<const std::string_view>(kSeriesLabelNames),
                             std::span<const std::string_view>(kCsvColumns),
                             std::span<const std::string_view>(kCsvDeltaColumns)}) {
        for (const std::string_view name : list)
            names[at++] = name;
    }
    return names;
}();

}  // namespace memstat
