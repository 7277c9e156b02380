/*
 * Keeps the rows of the live view over the latest sample and their change since the sample before.
 * next() hands out the store after keeping what PreviousSample needs; update() then derives owner
 * totals, header totals and the owner to reopen. Changes to the view, the filter or the sample
 * only mark the rows stale, and reads rebuild them. Sorting goes only as far as a page or an
 * opened row reaches.
 */
#include "live/liveModel.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>

#include "sample/filters.h"
#include "sample/identity.h"

namespace memstat {

namespace {

// The order cycleSort steps through, wrapping from Change back to Owner.
constexpr LiveColumn kColumns[] = {LiveColumn::Owner,   LiveColumn::Database,  LiveColumn::Current,
                                   LiveColumn::Maximum, LiveColumn::HighWater, LiveColumn::Change};

// The unsigned char casts keep std::tolower defined for bytes above 127; an empty part matches any
// text.
bool holdsIgnoringCase(std::string_view text, std::string_view part) {
    const auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    return part.empty() ||
           std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

// A name of the sample by its index; the empty name for kNoName.
std::string_view nameOf(const SampleStore& sample, uint32_t index) {
    return index == SampleStore::kNoName ? std::string_view() : sample.name(index);
}

// A row that was there before: its change where both samples have a size.
void compare(LiveRow& row, const Size& now, const Size& before) {
    row.change = sizeDifference(now, before);
    // A missing change counts as 0, so such a row is Same, not New.
    const int64_t change = row.change.value_or(0);
    row.trend = change > 0 ? Trend::Grew : change < 0 ? Trend::Shrank : Trend::Same;
}

// The size that a size column shows, by the key the other writers rank by.
constexpr SortKey sizeKey(LiveColumn column) {
    return column == LiveColumn::Maximum     ? SortKey::Maximum
           : column == LiveColumn::HighWater ? SortKey::HighWater
                                             : SortKey::Current;
}

}  // namespace

// Indexed by the enum's value, so the names must keep LiveColumn's order.
std::string_view columnName(LiveColumn column) {
    constexpr std::string_view names[] = {"owner",   "database",   "current",
                                          "maximum", "high water", "change"};
    return names[static_cast<size_t>(column)];
}

std::string_view viewName(LiveView view) {
    constexpr std::string_view names[] = {"applications", "databases", "private sections",
                                          "instance pools", "pools"};
    return names[static_cast<size_t>(view)];
}

SampleStore& LiveModel::next() {
    reopen_.reset();
    // The open owner is kept by value, since its index may differ in the next sample; update()
    // finds it again by scope, number and database.
    if (open_)
        reopen_ = sample_.owner(*open_);
    // Before the first update() there is no shown sample to keep.
    if (updates_ > 0)
        previous_.keep(sample_, ownerTotals_);
    // The rows and totals are made again from the next sample, after its
    // snapshot is gone; what they held is given back meanwhile (a clear
    // would keep it).
    ownerTotals_ = std::vector<Sizes>();
    rows_ = std::vector<LiveRow>();
    sorted_ = 0;
    stale_ = true;
    return sample_;
}

void LiveModel::update() {
    ++updates_;
    const size_t owners = sample_.ownerCount();
    ownerTotals_.resize(owners);
    for (uint32_t i = 0; i < owners; ++i)
        ownerTotals_[i] = sample_.totals(sample_.owner(i));

    totals_ = {};
    std::unordered_map<std::string_view, size_t> databaseAt;
    for (uint32_t i = 0; i < owners; ++i) {
        const StoredOwner owner = sample_.owner(i);
        const int64_t current = ownerTotals_[i].current.value_or(0);
        totals_.all = wrappingSum(totals_.all, current);
        if (owner.scope == Scope::Application)
            ++totals_.applications;
        if (owner.database == SampleStore::kNoName)
            continue;
        const std::string& name = sample_.name(owner.database);
        // Databases are grouped by name and listed in the order their first owner comes.
        const auto [at, added] = databaseAt.try_emplace(name, totals_.databases.size());
        if (added)
            totals_.databases.emplace_back(name, 0);
        int64_t& sum = totals_.databases[at->second].second;
        sum = wrappingSum(sum, current);
    }

    open_.reset();
    // The first owner of the new sample with the same scope, number and database stays open; with
    // none, the view returns to where the pools were opened from.
    if (reopen_) {
        for (uint32_t i = 0; i < owners && !open_; ++i) {
            const StoredOwner owner = sample_.owner(i);
            if (owner.scope == reopen_->scope && owner.number == reopen_->number &&
                owner.database == reopen_->database)
                open_ = i;
        }
        if (!open_)
            close();
    }
    stale_ = true;
}

void LiveModel::show(LiveView view) {
    open_.reset();
    view_ = view;
    stale_ = true;
}

bool LiveModel::open(size_t row) {
    // Pool rows open nothing, and a row past the end is refused.
    if (view_ == LiveView::Instance || view_ == LiveView::Pools || row >= rowCount())
        return false;
    // A row number means a sorted position, so the order must reach it first.
    sortUpTo(row + 1);
    openedFrom_ = view_;
    open_ = rows_[row].index;
    view_ = LiveView::Pools;
    stale_ = true;
    return true;
}

void LiveModel::close() {
    // Only the pools view has somewhere to go back to.
    if (view_ != LiveView::Pools)
        return;
    open_.reset();
    view_ = openedFrom_;
    stale_ = true;
}

void LiveModel::cycleSort() {
    const auto at = std::ranges::find(kColumns, column_) - std::begin(kColumns);
    // Example: from Change, at 5, (5 + 1) % 6 = 0 gives Owner; the rows stay, and only their order
    // is redone.
    column_ = kColumns[(static_cast<size_t>(at) + 1) % kLiveColumns];
    reversed_ = false;
    sorted_ = 0;
}

void LiveModel::reverse() {
    reversed_ = !reversed_;
    sorted_ = 0;
}

void LiveModel::filter(std::string text) {
    filter_ = std::move(text);
    // The filter decides which rows exist, so they are rebuilt, not just resorted.
    stale_ = true;
}

size_t LiveModel::rowCount() {
    if (stale_)
        rebuild();
    return rows_.size();
}

std::span<const LiveRow> LiveModel::page(size_t first, size_t count) {
    const size_t total = rowCount();
    // Example: with 10 rows, first 8 and count 5 give rows 8 and 9; first 12 becomes 10, an empty
    // span.
    first = std::min(first, total);
    const size_t end = first + std::min(count, total - first);
    sortUpTo(end);
    return std::span(rows_).subspan(first, end - first);
}

Sizes LiveModel::sizesOf(const LiveRow& row) const {
    // In pool views a row's index is a pool's, elsewhere an owner's.
    if (view_ == LiveView::Instance || view_ == LiveView::Pools)
        return sample_.pool(row.index).sizes;
    return ownerTotals_[row.index];
}

std::string LiveModel::ownerText(const LiveRow& row) {
    if (view_ == LiveView::Instance || view_ == LiveView::Pools)
        return poolLabel(sample_, names_, sample_.pool(row.index));
    const StoredOwner owner = sample_.owner(row.index);
    return owner.scope == Scope::Database ? sample_.name(owner.database)
                                          : std::to_string(owner.number);
}

std::string_view LiveModel::databaseText(const LiveRow& row) const {
    const StoredOwner owner = sample_.owner(view_ == LiveView::Instance || view_ == LiveView::Pools
                                                ? sample_.ownerOf(row.index)
                                                : row.index);
    return nameOf(sample_, owner.database);
}

bool LiveModel::kept(const StoredOwner& owner) const {
    // With a filter, an owner without a database has an empty name and is dropped.
    if (filter_.empty() || owner.scope == Scope::Private)
        return true;
    return holdsIgnoringCase(nameOf(sample_, owner.database), filter_);
}

void LiveModel::addPools(uint32_t index) {
    const StoredOwner owner = sample_.owner(index);
    // The pools before of the same owner, by their key.
    std::map<PoolKey, Size> previousPools;
    if (const auto before = previous_.find(owner, index)) {
        // Each side makes its keys with its own fresh PoolKeys, so the same pools in the same
        // order get the same keys.
        PoolKeys keys;
        const auto [first, count] = previous_.pools(*before);
        // emplace keeps the first size where two pools make one key.
        for (uint32_t pool = first; pool < first + count; ++pool)
            previousPools.emplace(
                keys.next(previous_.poolId(pool), nameOf(sample_, previous_.bufferPool(pool))),
                previous_.poolCurrent(pool));
    }
    PoolKeys keys;
    for (uint32_t i = 0; i < owner.poolCount; ++i) {
        const uint32_t at = owner.firstPool + i;
        const StoredPool pool = sample_.pool(at);
        LiveRow row{at, std::nullopt, firstTrend()};
        if (const auto found =
                previousPools.find(keys.next(pool.id, nameOf(sample_, pool.bufferPool)));
            found != previousPools.end())
            compare(row, pool.sizes.current, found->second);
        rows_.push_back(row);
    }
}

void LiveModel::rebuild() {
    // Clearing stale_ here means one rebuild per change, however many reads follow.
    rows_.clear();
    sorted_ = 0;
    stale_ = false;
    // The pools view with no open owner, as after show(LiveView::Pools), has no rows.
    if (view_ == LiveView::Pools) {
        if (open_)
            addPools(*open_);
        return;
    }
    const Scope scope = view_ == LiveView::Applications ? Scope::Application
                        : view_ == LiveView::Databases  ? Scope::Database
                        : view_ == LiveView::Private    ? Scope::Private
                                                        : Scope::Instance;
    for (uint32_t i = 0; i < sample_.ownerCount(); ++i) {
        const StoredOwner owner = sample_.owner(i);
        if (owner.scope != scope)
            continue;
        // The instance view lists the pools of every instance owner, with no database filter.
        if (scope == Scope::Instance) {
            addPools(i);
            continue;
        }
        if (!kept(owner))
            continue;
        const Sizes& totals = ownerTotals_[i];
        LiveRow row{i, std::nullopt, firstTrend()};
        // An owner not found in the sample before keeps no change.
        if (const auto before = previous_.find(owner, i))
            compare(row, totals.current, previous_.current(*before));
        rows_.push_back(row);
    }
}

// Ties in the chosen column fall to the sample index, ascending even when reversed, so the order
// is strict and stays the same across partial sorts.
bool LiveModel::before(const LiveRow& a, const LiveRow& b) {
    // Sizes and changes come largest first, names and numbers from the
    // smallest; one that the row lacks comes last either way.
    const auto bySize = [&](const std::optional<int64_t>& x, const std::optional<int64_t>& y) {
        if (x.has_value() != y.has_value())
            return std::optional<bool>(x.has_value());
        if (!x || *x == *y)
            return std::optional<bool>();
        // Example: 5 against 3 gives true, so 5 comes first; reversed, 3 comes first.
        return std::optional<bool>((*x > *y) != reversed_);
    };
    std::optional<bool> order;
    switch (column_) {
        case LiveColumn::Current:
        case LiveColumn::Maximum:
        case LiveColumn::HighWater:
            order =
                bySize(sizeOf(sizesOf(a), sizeKey(column_)), sizeOf(sizesOf(b), sizeKey(column_)));
            break;
        case LiveColumn::Change:
            order = bySize(a.change, b.change);
            break;
        case LiveColumn::Database:
            if (const auto x = databaseText(a), y = databaseText(b); x != y)
                order = (x < y) != reversed_;
            break;
        case LiveColumn::Owner:
            // Application and private section numbers compare as numbers, so 9 goes before 10.
            if (view_ == LiveView::Applications || view_ == LiveView::Private) {
                const uint32_t x = sample_.owner(a.index).number;
                const uint32_t y = sample_.owner(b.index).number;
                if (x != y)
                    order = (x < y) != reversed_;
            } else if (const std::string x = ownerText(a), y = ownerText(b); x != y) {
                order = (x < y) != reversed_;
            }
            break;
    }
    return order ? *order : a.index < b.index;
}

void LiveModel::sortUpTo(size_t end) {
    if (stale_)
        rebuild();
    end = std::min(end, rows_.size());
    if (end <= sorted_)
        return;
    const auto less = [this](const LiveRow& a, const LiveRow& b) { return before(a, b); };
    const auto from = rows_.begin() + static_cast<ptrdiff_t>(sorted_);
    // partial_sort puts the smallest rows of rows_[sorted_, end()) in order at [sorted_, end);
    // rows before sorted_ need no look, as none after them comes first. Example: sorted_ 20 and
    // end 40 fill positions 20 to 39.
    std::partial_sort(from, rows_.begin() + static_cast<ptrdiff_t>(end), rows_.end(), less);
    sorted_ = end;
}

}  // namespace memstat
