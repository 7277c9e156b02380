// What the live view shows, apart from the terminal: the rows of the chosen
// view over the latest sample, their change since the sample before, the
// sort, the database filter and the owner whose pools are open. Sorted only
// as far as the page asked for, so that 100,000 applications cost a pass
// and the sort of one screen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "live/previousSample.h"
#include "sample/poolNames.h"
#include "sample/sampleStore.h"

namespace memstat {

enum class LiveView : uint8_t { Applications, Databases, Private, Instance, Pools };
enum class LiveColumn : uint8_t { Owner, Database, Current, Maximum, HighWater, Change };
constexpr size_t kLiveColumns = 6;
std::string_view columnName(LiveColumn column);
std::string_view viewName(LiveView view);

// How a row stands against the sample before.
enum class Trend : uint8_t { Same, Grew, Shrank, New };

// A row's sizes are its owner's totals or its pool's, which the model gives
// (sizesOf), so that a row of 100,000 is a few bytes.
struct LiveRow {
    uint32_t index = 0;  // an owner's or, in the pools views, a pool's index in the sample
    std::optional<int64_t> change;  // of the current size; none for a new row
    Trend trend = Trend::Same;
};

class LiveModel {
  public:
    // The store to fill with the next sample, and then update() to show it;
    // changes are against the sample before. Until update(), the model keeps
    // of the sample it showed only what the change column needs, so that it
    // is not held whole while the next one is taken; the store's blocks are
    // the ones the sample before used.
    SampleStore& next();
    void update();

    // Shows another view and closes an open owner.
    void show(LiveView view);
    // Opens the pools of the owner of `row` (of the sorted rows); false where
    // the row is no owner.
    bool open(size_t row);
    // Back from an owner's pools to the view it was opened from.
    void close();
    // The next sort column (sizes come largest first, names from A); reverse.
    void cycleSort();
    void reverse();
    // Keeps the applications and databases whose database's name holds
    // `text`, ignoring case; empty: every one.
    void filter(std::string text);

    LiveView view() const { return view_; }
    LiveColumn sortColumn() const { return column_; }
    bool reversed() const { return reversed_; }
    const std::string& filterText() const { return filter_; }
    const SampleStore& sample() const { return sample_; }
    // The owner whose pools are open.
    std::optional<uint32_t> openOwner() const { return open_; }

    size_t rowCount();
    // The rows [first, first + count) of the sorted rows, fewer at the end.
    std::span<const LiveRow> page(size_t first, size_t count);

    // What a row shows in the size columns.
    Sizes sizesOf(const LiveRow& row) const;
    // What a row shows in the owner and database columns.
    std::string ownerText(const LiveRow& row);
    std::string_view databaseText(const LiveRow& row) const;

    // All memory, each database with its applications (in the sample's
    // order), and the applications' count, of the latest sample.
    struct Totals {
        int64_t all = 0;
        std::vector<std::pair<std::string, int64_t>> databases;
        size_t applications = 0;
    };
    const Totals& totals() const { return totals_; }

  private:
    void rebuild();
    // A row without one before it is new, but not in the first sample.
    Trend firstTrend() const { return updates_ > 1 ? Trend::New : Trend::Same; }
    void sortUpTo(size_t end);
    bool before(const LiveRow& a, const LiveRow& b);
    bool kept(const StoredOwner& owner) const;
    void addPools(uint32_t owner);

    SampleStore sample_;
    std::vector<Sizes> ownerTotals_;  // of sample_, by owner
    PreviousSample previous_;
    // The owner whose pools were open when the next sample was asked for.
    std::optional<StoredOwner> reopen_;
    PoolNames names_;
    Totals totals_;
    LiveView view_ = LiveView::Applications, openedFrom_ = LiveView::Applications;
    std::optional<uint32_t> open_;
    LiveColumn column_ = LiveColumn::Current;
    bool reversed_ = false;
    std::string filter_;
    std::vector<LiveRow> rows_;
    uint64_t updates_ = 0;
    bool stale_ = true;
    size_t sorted_ = 0;  // rows_[0, sorted_) are in order, and none after comes before them
};

}  // namespace memstat
