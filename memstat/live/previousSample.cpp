/*
 * Keeps, from one sample, each owner's identity and packed current total and each pool's id,
 * buffer pool and packed current size, so that the next sample's change column can compare against
 * them. keep() empties and refills the block arrays in the sample's own order, then
 * sortByIdentity() either finds that order already sorted by (scope, number, database) or builds
 * byIdentity_ as a sorted index over it, and marks the first owner of each identity. find() tries
 * the caller's hint before a binary search over whichever sorted order exists. pools() and the
 * pool getters read what the last keep() stored.
 */
#include "live/previousSample.h"

#include <algorithm>
#include <tuple>

namespace memstat {

void PreviousSample::clear() {
    owners_.clear();
    byIdentity_.clear();
    currents_.clear();
    keys_.clear();
    packer_.clear();
}

// totals is indexed by owner, so it needs at least ownerCount() entries. Pools are stored in the
// sample's order because pools() takes each owner's range from the next owner's firstPool.
void PreviousSample::keep(const SampleStore& sample, const std::vector<Sizes>& totals) {
    clear();
    for (uint32_t i = 0; i < sample.ownerCount(); ++i) {
        const StoredOwner owner = sample.owner(i);
        owners_.push_back({owner.number, owner.database, owner.firstPool,
                           packer_.pack(totals[i].current), owner.scope, true});
    }
    for (uint32_t pool = 0; pool < sample.poolCount(); ++pool) {
        const StoredPool stored = sample.pool(pool);
        currents_.push_back(packer_.pack(stored.sizes.current));
        keys_.add(stored.id, stored.bufferPool);
    }
    sortByIdentity();
}

void PreviousSample::sortByIdentity() {
    const auto before = [&](uint32_t a, uint32_t b) { return identity(a) < identity(b); };
    bool ordered = true;
    // Equal neighbours count as ordered. When the owners already ascend, byIdentity_ stays empty
    // (clear() emptied it) and find() searches owners_ directly.
    for (uint32_t i = 1; i < owners_.size() && ordered; ++i)
        ordered = !before(i, i - 1);
    if (!ordered) {
        byIdentity_.resize(owners_.size());
        for (uint32_t i = 0; i < byIdentity_.size(); ++i)
            byIdentity_[i] = i;
        // Stable: of owners alike, the first is the one found, as a map keeps it.
        std::ranges::stable_sort(byIdentity_, before);
    }
    // An owner is first when its identity differs from the one before it in sorted order. The
    // owner at sorted position 0 keeps the true set by keep(). For example, identities A, A, B
    // give the flags true, false, true.
    for (size_t i = 1; i < owners_.size(); ++i) {
        const uint32_t at = ordered ? static_cast<uint32_t>(i) : byIdentity_[i];
        const uint32_t previous = ordered ? at - 1 : byIdentity_[i - 1];
        owners_[at].first = identity(at) != identity(previous);
    }
}

std::optional<uint32_t> PreviousSample::find(const StoredOwner& owner, uint32_t hint) const {
    // The hint is taken only when its owner is first of its identity, so a later duplicate is
    // never returned in place of the first.
    if (hint < owners_.size() && owners_[hint].first && same(owners_[hint], owner))
        return hint;
    const std::tuple<Scope, uint32_t, uint32_t> wanted{owner.scope, owner.number, owner.database};
    const auto identityAt = [&](uint32_t i) { return identity(i); };
    std::optional<uint32_t> found;
    if (byIdentity_.empty()) {
        // The owners themselves are in order: search their indexes.
        uint32_t low = 0, high = static_cast<uint32_t>(owners_.size());
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            if (identityAt(middle) < wanted)
                low = middle + 1;
            else
                high = middle;
        }
        // low equal to the size means every identity is smaller than the wanted one, so nothing is
        // found.
        if (low < owners_.size())
            found = low;
    } else if (const auto at = std::ranges::lower_bound(byIdentity_, wanted, {}, identityAt);
               at != byIdentity_.end()) {
        found = *at;
    }
    // lower_bound stops at the first identity not less than the wanted one, which may be another
    // owner's; same() confirms the match. Among equal identities it lands on the earliest, which
    // the stable sort keeps first.
    if (found && same(owners_[*found], owner))
        return found;
    return std::nullopt;
}

std::pair<uint32_t, uint32_t> PreviousSample::pools(uint32_t owner) const {
    const uint32_t first = owners_[owner].firstPool;
    // The count is the difference of consecutive firstPool values, and the last owner's pools run
    // to the end of currents_. With firstPool 0 and 3 and five pools, owner 0 gets {0, 3} and
    // owner 1 gets {3, 2}.
    const uint32_t end = owner + 1 < owners_.size() ? owners_[owner + 1].firstPool
                                                    : static_cast<uint32_t>(currents_.size());
    return {first, end - first};
}

uint32_t PreviousSample::poolId(uint32_t pool) const {
    return keys_.id(pool);
}

uint32_t PreviousSample::bufferPool(uint32_t pool) const {
    return keys_.bufferPool(pool);
}

}  // namespace memstat
