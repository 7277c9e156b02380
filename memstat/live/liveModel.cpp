#include "live/liveModel.h"

#include <algorithm>
#include <cctype>

#include "sample/filters.h"
#include "sample/identity.h"

namespace memstat {

namespace {

constexpr LiveColumn kColumns[] = {LiveColumn::Owner,   LiveColumn::Database,  LiveColumn::Current,
                                   LiveColumn::Maximum, LiveColumn::HighWater, LiveColumn::Change};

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

void LiveModel::update(SampleStore sample) {
    std::optional<std::string> openKey;
    if (open_)
        openKey = ownerKey(sample_, sample_.owners()[*open_]);
    previous_ = std::move(sample_);
    sample_ = std::move(sample);
    ++updates_;
    previousOwners_.clear();
    for (uint32_t i = 0; i < previous_.owners().size(); ++i)
        previousOwners_.emplace(ownerKey(previous_, previous_.owners()[i]), i);

    totals_ = {};
    std::unordered_map<std::string_view, size_t> databaseAt;
    for (uint32_t i = 0; i < sample_.owners().size(); ++i) {
        const StoredOwner& owner = sample_.owners()[i];
        const int64_t current = owner.totals.current.value_or(0);
        totals_.all = wrappingSum(totals_.all, current);
        if (owner.scope == Scope::Application)
            ++totals_.applications;
        if (owner.database == SampleStore::kNoName)
            continue;
        const std::string& name = sample_.name(owner.database);
        const auto [at, added] = databaseAt.try_emplace(name, totals_.databases.size());
        if (added)
            totals_.databases.emplace_back(name, 0);
        int64_t& sum = totals_.databases[at->second].second;
        sum = wrappingSum(sum, current);
    }

    open_.reset();
    if (openKey) {
        for (uint32_t i = 0; i < sample_.owners().size() && !open_; ++i)
            if (ownerKey(sample_, sample_.owners()[i]) == *openKey)
                open_ = i;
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
    if (view_ == LiveView::Instance || view_ == LiveView::Pools || row >= rowCount())
        return false;
    sortUpTo(row + 1);
    openedFrom_ = view_;
    open_ = rows_[row].index;
    view_ = LiveView::Pools;
    stale_ = true;
    return true;
}

void LiveModel::close() {
    if (view_ != LiveView::Pools)
        return;
    open_.reset();
    view_ = openedFrom_;
    stale_ = true;
}

void LiveModel::cycleSort() {
    const auto at = std::ranges::find(kColumns, column_) - std::begin(kColumns);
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
    stale_ = true;
}

size_t LiveModel::rowCount() {
    if (stale_)
        rebuild();
    return rows_.size();
}

std::span<const LiveRow> LiveModel::page(size_t first, size_t count) {
    const size_t total = rowCount();
    first = std::min(first, total);
    const size_t end = first + std::min(count, total - first);
    sortUpTo(end);
    return std::span(rows_).subspan(first, end - first);
}

std::string LiveModel::ownerText(const LiveRow& row) {
    if (view_ == LiveView::Instance || view_ == LiveView::Pools)
        return poolLabel(sample_, names_, sample_.pools()[row.index]);
    const StoredOwner& owner = sample_.owners()[row.index];
    return owner.scope == Scope::Database ? sample_.name(owner.database)
                                          : std::to_string(owner.number);
}

std::string_view LiveModel::databaseText(const LiveRow& row) const {
    const StoredOwner& owner = view_ == LiveView::Instance || view_ == LiveView::Pools
                                   ? sample_.ownerOf(row.index)
                                   : sample_.owners()[row.index];
    return nameOf(sample_, owner.database);
}

bool LiveModel::kept(const StoredOwner& owner) const {
    if (filter_.empty() || owner.scope == Scope::Private)
        return true;
    return holdsIgnoringCase(nameOf(sample_, owner.database), filter_);
}

std::string LiveModel::ownerKey(const SampleStore& sample, const StoredOwner& owner) const {
    return memstat::ownerKey(owner.scope, owner.number, nameOf(sample, owner.database));
}

void LiveModel::rebuild() {
    rows_.clear();
    sorted_ = 0;
    stale_ = false;
    const auto& owners = sample_.owners();
    const auto previousOf = [&](const StoredOwner& owner) -> const StoredOwner* {
        const auto found = previousOwners_.find(ownerKey(sample_, owner));
        return found == previousOwners_.end() ? nullptr : &previous_.owners()[found->second];
    };
    const auto addPools = [&](const StoredOwner& owner) {
        const StoredOwner* before = previousOf(owner);
        const auto keyIn = [](const SampleStore& sample) {
            return [&sample](PoolKeys& keys, const StoredPool& pool) {
                return keys.next(pool.id, nameOf(sample, pool.bufferPool));
            };
        };
        const auto previousPools = poolsByKey(
            before != nullptr ? previous_.poolsOf(*before) : std::span<const StoredPool>(),
            keyIn(previous_));
        PoolKeys keys;
        for (uint32_t i = 0; i < owner.poolCount; ++i) {
            const auto index = static_cast<uint32_t>(owner.firstPool + i);
            const StoredPool& pool = sample_.pools()[index];
            LiveRow row{index, pool.sizes, std::nullopt, firstTrend()};
            if (const auto at = previousPools.find(keyIn(sample_)(keys, pool));
                at != previousPools.end())
                compare(row, pool.sizes.current, at->second->sizes.current);
            rows_.push_back(row);
        }
    };

    if (view_ == LiveView::Pools) {
        if (open_)
            addPools(owners[*open_]);
        return;
    }
    const Scope scope = view_ == LiveView::Applications ? Scope::Application
                        : view_ == LiveView::Databases  ? Scope::Database
                        : view_ == LiveView::Private    ? Scope::Private
                                                        : Scope::Instance;
    for (uint32_t i = 0; i < owners.size(); ++i) {
        const StoredOwner& owner = owners[i];
        if (owner.scope != scope)
            continue;
        if (scope == Scope::Instance) {
            addPools(owner);
            continue;
        }
        if (!kept(owner))
            continue;
        LiveRow row{i, owner.totals, std::nullopt, firstTrend()};
        if (const StoredOwner* before = previousOf(owner))
            compare(row, owner.totals.current, before->totals.current);
        rows_.push_back(row);
    }
}

bool LiveModel::before(const LiveRow& a, const LiveRow& b) {
    // Sizes and changes come largest first, names and numbers from the
    // smallest; one that the row lacks comes last either way.
    const auto bySize = [&](const std::optional<int64_t>& x, const std::optional<int64_t>& y) {
        if (x.has_value() != y.has_value())
            return std::optional<bool>(x.has_value());
        if (!x || *x == *y)
            return std::optional<bool>();
        return std::optional<bool>((*x > *y) != reversed_);
    };
    std::optional<bool> order;
    switch (column_) {
        case LiveColumn::Current:
        case LiveColumn::Maximum:
        case LiveColumn::HighWater:
            order = bySize(sizeOf(a.sizes, sizeKey(column_)), sizeOf(b.sizes, sizeKey(column_)));
            break;
        case LiveColumn::Change:
            order = bySize(a.change, b.change);
            break;
        case LiveColumn::Database:
            if (const auto x = databaseText(a), y = databaseText(b); x != y)
                order = (x < y) != reversed_;
            break;
        case LiveColumn::Owner:
            if (view_ == LiveView::Applications || view_ == LiveView::Private) {
                const uint32_t x = sample_.owners()[a.index].number;
                const uint32_t y = sample_.owners()[b.index].number;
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
    std::partial_sort(from, rows_.begin() + static_cast<ptrdiff_t>(end), rows_.end(), less);
    sorted_ = end;
}

}  // namespace memstat
