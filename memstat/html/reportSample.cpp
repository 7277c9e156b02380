/*
 * Gathers one sample's owners as they stream in, storing every pool's key size in packed form but
 * full details only for what the map and tables will show. Bounded heaps keep the detailed_
 * largest drawn owners and pools and the rows_ largest applications and pools. endSample turns
 * each heap into a largest-first index list plus details sorted by index, which totals and pool
 * look up by binary search. beginSample must come before the owner calls, and endSample before any
 * lookup. Asking for an index that was not kept throws logic_error.
 */
#include "html/reportSample.h"

#include <algorithm>
#include <stdexcept>

namespace memstat {

namespace {

double drawn(const Size& size) {
    return size && *size > 0 ? static_cast<double>(*size) : 0;
}

// Whether `a` ranks before `b`: the larger size, and a size before none.
bool larger(const Size& a, const Size& b) {
    // A known size outranks an unknown one, and two unknown or equal sizes rank neither way. So
    // larger(5, none) is true and larger(none, 5) is false.
    if (a.has_value() != b.has_value())
        return a.has_value();
    return a && *a > *b;
}

// The order of the largest: by rank, then the earlier first.
template <typename Entry>
bool before(const Entry& a, const Entry& b) {
    // Ties fall to the lower index, so equal sizes keep stream order and the order is strict and
    // total.
    if constexpr (std::is_same_v<decltype(a.rank), double>) {
        if (a.rank != b.rank)
            return a.rank > b.rank;
    } else {
        if (larger(a.rank, b.rank) || larger(b.rank, a.rank))
            return larger(a.rank, b.rank);
    }
    return a.index < b.index;
}

// Whether an entry of `rank` at `index` would be among the `capacity`
// largest of `heap`, whose top is the last of them.
template <typename Entry, typename Rank>
bool wouldEnter(const std::vector<Entry>& heap, size_t capacity, const Rank& rank, uint32_t index) {
    // With before as the heap's comparator, the front is the last-ranked entry kept. With capacity
    // 2 holding 9 and 5, a 7 enters, while a later 5 does not, since the earlier 5 wins the tie. A
    // capacity of 0 keeps nothing.
    if (heap.size() < capacity)
        return true;
    // The probe carries an empty detail, so detail(pool) and its name interning run only for
    // entries that enter.
    return capacity > 0 && before(Entry{rank, index, {}}, heap.front());
}

template <typename Entry>
void enter(std::vector<Entry>& heap, size_t capacity, Entry entry) {
    // The last-ranked entry leaves first, keeping the heap at capacity.
    if (heap.size() == capacity) {
        std::ranges::pop_heap(heap, before<Entry>);
        heap.pop_back();
    }
    heap.push_back(std::move(entry));
    std::ranges::push_heap(heap, before<Entry>);
}

// The entries' details by index, and their indices largest first.
template <typename Entry, typename Detail>
std::vector<uint32_t> settle(std::vector<Entry>& heap,
                             std::vector<std::pair<uint32_t, Detail>>& details) {
    // sort_heap under before puts the first-ranked first, giving a largest-first order. Swapping
    // with an empty vector then frees the heap's storage.
    std::ranges::sort_heap(heap, before<Entry>);
    std::vector<uint32_t> order;
    for (Entry& entry : heap) {
        order.push_back(entry.index);
        details.emplace_back(entry.index, std::move(entry.detail));
    }
    std::vector<Entry>().swap(heap);
    return order;
}

template <typename Detail>
void byIndex(std::vector<std::pair<uint32_t, Detail>>& details) {
    // A pool can be kept by both of its heaps and again in full. Its copies carry the same detail,
    // so one per index is kept.
    std::ranges::sort(details, {}, &std::pair<uint32_t, Detail>::first);
    const auto same = [](const auto& a, const auto& b) { return a.first == b.first; };
    details.erase(std::unique(details.begin(), details.end(), same), details.end());
}

template <typename Detail>
const Detail& detailOf(const std::vector<std::pair<uint32_t, Detail>>& details, uint32_t index) {
    // The binary search relies on byIndex having run, that is, on endSample.
    const auto at =
        std::ranges::lower_bound(details, index, {}, &std::pair<uint32_t, Detail>::first);
    if (at == details.end() || at->first != index)
        throw std::logic_error("the HTML report names a pool or owner it did not keep");
    return at->second;
}

}  // namespace

// Every store is reset, so one object serves each sample in turn.
void ReportSample::beginSample(const SampleTime& time) {
    time_ = time;
    owners_.clear();
    keySizes_.clear();
    packer_.clear();
    all_ = {};
    names_.clear();
    drawnPools_.clear();
    drawnOwners_.clear();
    tablePools_.clear();
    tableApplications_.clear();
    inFull_.clear();
    pools_.clear();
    ownerTotals_.clear();
    largestApplications_.clear();
    largestPools_.clear();
}

void ReportSample::owner(const Owner& owner) {
    const auto index = static_cast<uint32_t>(owners_.size());
    // Pools are numbered across the whole sample, and this owner's pools start at first.
    const auto first = static_cast<uint32_t>(keySizes_.size());
    owners_.add(owner, first, names_);
    const Sizes totals = owner.totals();
    addSizes(all_, totals);

    // An application or section is a tile of its own, around its pools;
    // the instance's and databases' pools are their regions' members.
    const bool tile = owner.scope == Scope::Application || owner.scope == Scope::Private;
    const double value = drawn(sizeOf(totals, key_));
    // A tile owner is irregular when a pool is drawn larger than its total. For example, pools of
    // 150 and −50 give a total of 100 against a pool of 150. Every pool of an irregular owner is
    // kept in full instead of competing in the drawn heap.
    bool regular = true;
    for (const Pool& pool : owner.pools)
        regular = regular && (!tile || drawn(sizeOf(pool.sizes, key_)) <= value);
    if (tile && value > 0 && wouldEnter(drawnOwners_, detailed_, value, index))
        enter(drawnOwners_, detailed_, DrawnOwner{value, index, totals});
    // Applications rank by Size, so unknown totals come last in the table.
    if (owner.scope == Scope::Application &&
        wouldEnter(tableApplications_, rows_, sizeOf(totals, key_), index))
        enter(tableApplications_, rows_, TableOwner{sizeOf(totals, key_), index, totals});

    for (const Pool& pool : owner.pools) {
        const auto at = static_cast<uint32_t>(keySizes_.size());
        const Size& size = sizeOf(pool.sizes, key_);
        // Every pool's key size is stored, kept or not, so keyTotal can sum the pools of any
        // owner.
        keySizes_.push_back(packer_.pack(size));
        const double poolValue = drawn(size);
        if (!regular)
            inFull_.emplace_back(at, detail(pool));
        else if (poolValue > 0 && wouldEnter(drawnPools_, detailed_, poolValue, at))
            enter(drawnPools_, detailed_, DrawnPool{poolValue, at, detail(pool)});
        if (wouldEnter(tablePools_, rows_, size, at))
            enter(tablePools_, rows_, TablePool{size, at, detail(pool)});
    }
}

void ReportSample::endSample() {
    // Both pool heaps append to pools_, but only the table's order is kept. The full pools join
    // before byIndex sorts and deduplicates them all.
    settle(drawnPools_, pools_);
    largestPools_ = settle(tablePools_, pools_);
    pools_.insert(pools_.end(), inFull_.begin(), inFull_.end());
    std::vector<std::pair<uint32_t, StoredPool>>().swap(inFull_);
    byIndex(pools_);
    settle(drawnOwners_, ownerTotals_);
    largestApplications_ = settle(tableApplications_, ownerTotals_);
    byIndex(ownerTotals_);
}

StoredOwner ReportSample::owner(size_t index) const {
    return owners_.at(index, keySizes_.size());
}

// Unknown pool sizes are skipped, so pools of 3, unknown and 4 give 7. No known size at all gives
// an empty Size.
Size ReportSample::keyTotal(const StoredOwner& owner) const {
    Size sum;
    for (uint32_t i = 0; i < owner.poolCount; ++i) {
        if (const Size size = poolSize(owner.firstPool + i))
            sum = wrappingSum(sum.value_or(0), *size);
    }
    return sum;
}

const Sizes& ReportSample::totals(uint32_t owner) const {
    return detailOf(ownerTotals_, owner);
}

const StoredPool& ReportSample::pool(uint32_t pool) const {
    return detailOf(pools_, pool);
}

uint32_t ReportSample::ownerOf(size_t pool) const {
    return owners_.ownerOf(pool);
}

// The buffer pool's name is interned so the detail outlives the Pool. A pool without one gets
// kNoName.
StoredPool ReportSample::detail(const Pool& pool) {
    return {pool.id, pool.bufferPool ? names_.intern(*pool.bufferPool) : kNoName, pool.sizes};
}

}  // namespace memstat
