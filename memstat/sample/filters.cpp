/*
 * Implements the two sink filters that sit between the collector and a writer. TopFilter holds
 * each non-instance scope's owners in a bounded heap and lets the kept ones through, sorted, when
 * the scope ends. DeltaFilter remembers every owner it passed, keyed by ownerKey. From the second
 * sample on it forwards a marked copy of each owner, with pool deltas and its gone pools appended,
 * and it sends the owners that vanished at the end of their scope. DeltaFilter finds gone owners
 * through order_, which endSample swaps in from this sample's order, so its calls must come as
 * beginSample, owner, endScope, endSample.
 */
#include "sample/filters.h"

#include <algorithm>

#include "sample/identity.h"

namespace memstat {

// ----- top N -----

bool TopFilter::larger(const Entry& a, const Entry& b) {
    // An entry with a total ranks above one without. Between present totals the larger wins. Ties,
    // including two missing totals, go to the owner seen first: totals 5 at order 0 and 5 at order
    // 3 rank the order-0 entry larger.
    if (a.present != b.present)
        return a.present;
    if (a.present && a.total != b.total)
        return a.total > b.total;
    return a.order < b.order;
}

void TopFilter::beginScope(Scope scope) {
    heap_.clear();
    seen_ = 0;
    next_.beginScope(scope);
}

void TopFilter::owner(const Owner& owner) {
    if (owner.scope == Scope::Instance) {
        next_.owner(owner);
        return;
    }
    const Sizes totals = owner.totals();
    const Size& total = sizeOf(totals, key_);
    // seen_ counts this scope's owners, giving ties their stream order.
    Entry entry{total.value_or(0), total.has_value(), seen_++, {}};
    // A heap ordered by `larger` keeps the smallest kept owner at its front.
    if (heap_.size() == count_) {
        // Once full, a newcomer must outrank the smallest kept owner. With count_ 2 and totals 9
        // and 4 kept, a later 4 is not larger and is dropped.
        if (!larger(entry, heap_.front()))
            return;
        std::ranges::pop_heap(heap_, larger);
        heap_.pop_back();
    }
    // The owner is copied only once it is kept, so owners that are dropped cost no copy.
    entry.owner = owner;
    heap_.push_back(std::move(entry));
    std::ranges::push_heap(heap_, larger);
}

void TopFilter::endScope(Scope scope) {
    // Sorting by `larger` puts the largest first.
    std::ranges::sort(heap_, larger);
    for (const Entry& entry : heap_)
        next_.owner(entry.owner);
    heap_.clear();
    next_.endScope(scope);
}

// ----- changes since the previous sample -----

std::string DeltaFilter::keyOf(const Owner& owner) {
    // The key holds scope, number and database, so application 17 of two databases stays two
    // owners.
    return ownerKey(owner.scope, owner.number, owner.database);
}

void DeltaFilter::beginSample(const SampleTime& time) {
    // Sample 1 has no previous sample, so its owners pass through with Change::Unknown.
    ++sample_;
    for (auto& order : nextOrder_)
        order.clear();
    next_.beginSample(time);
}

namespace {

PoolKey poolKey(PoolKeys& keys, const Pool& pool) {
    // A missing buffer pool counts as the empty name. Repeats are numbered, so two pools with id 3
    // and no buffer pool get (3, "", 0) and (3, "", 1).
    return keys.next(pool.id, pool.bufferPool.value_or(""));
}

}  // namespace

void DeltaFilter::owner(const Owner& owner) {
    const std::string key = keyOf(owner);
    // This becomes order_ at endSample, where the next sample looks for gone owners.
    nextOrder_[static_cast<int>(owner.scope)].push_back(key);
    // `added` is true when the owner was not held, meaning it was absent from the previous sample
    // or forgotten by endSample.
    auto [at, added] = held_.try_emplace(key);
    Held& held = at->second;
    if (sample_ == 1) {
        next_.owner(owner);
    } else {
        // marked_ is a member reused for every owner, so its pools vector keeps its capacity.
        marked_ = owner;
        if (added) {
            marked_.change = Change::New;
            for (Pool& pool : marked_.pools)
                pool.change = Change::New;
        } else {
            marked_.change = Change::Same;
            // Each matched pool is erased from `before`, so what remains afterwards are the pools
            // that are gone.
            auto before = poolsByKey(held.owner.pools, poolKey);
            PoolKeys keys;
            for (Pool& pool : marked_.pools) {
                const auto match = before.find(poolKey(keys, pool));
                if (match == before.end()) {
                    pool.change = Change::New;
                    continue;
                }
                const Sizes& was = match->second->sizes;
                pool.change = Change::Same;
                pool.delta = {sizeDifference(pool.sizes.current, was.current),
                              sizeDifference(pool.sizes.maximum, was.maximum),
                              sizeDifference(pool.sizes.highWater, was.highWater)};
                before.erase(match);
            }
            for (const auto& [unused, gone] : before) {
                // Gone pools come after this sample's pools, with the sizes they had before.
                Pool& pool = marked_.pools.emplace_back(*gone);
                pool.change = Change::Gone;
            }
        }
        next_.owner(marked_);
    }
    // The unmarked owner is held, so the next sample compares against real pools only, not
    // appended gone ones.
    held.owner = owner;
    held.sample = sample_;
}

void DeltaFilter::endScope(Scope scope) {
    const int index = static_cast<int>(scope);
    if (sample_ > 1) {
        for (const std::string& key : order_[index]) {
            const auto at = held_.find(key);
            // Owners this sample showed carry sample_. Keys that endSample dropped are no longer
            // found.
            if (at == held_.end() || at->second.sample == sample_)
                continue;
            marked_ = at->second.owner;
            marked_.change = Change::Gone;
            for (Pool& pool : marked_.pools)
                pool.change = Change::Gone;
            next_.owner(marked_);
            held_.erase(at);
        }
    }
    next_.endScope(scope);
}

void DeltaFilter::endSample() {
    // Owners of a scope that this sample did not visit are forgotten, so that
    // they count as new when it shows them again.
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->second.sample != sample_)
            it = held_.erase(it);
        else
            ++it;
    }
    // nextOrder_ was cleared in beginSample and is filled again by the next sample.
    for (int i = 0; i < 4; ++i)
        order_[i].swap(nextOrder_[i]);
    next_.endSample();
}

}  // namespace memstat
