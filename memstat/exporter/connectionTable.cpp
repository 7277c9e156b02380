/*
 * Tracks one listener's connections in a list under one mutex. opened() adds an entry and, past
 * the number of places, ends either the oldest entry still waiting for its head or the newcomer
 * itself. A reaper thread wakes every kReapEvery and ends the entries that have waited longer than
 * the head timeout. Ending is a shutdown of the socket; the connection's own thread later calls
 * closed(), which removes the entry. served_ counts the entries not yet ended.
 */
#include "exporter/connectionTable.h"

#include <sys/socket.h>

#include <algorithm>

namespace memstat {

namespace {

// How often the reaper looks: a head gets its timeout and at most this much.
constexpr auto kReapEvery = std::chrono::milliseconds(200);

}  // namespace

ConnectionTable::ConnectionTable(size_t places, Clock::duration headTimeout)
    : places_(places), headTimeout_(headTimeout), reaper_([this] { reap(); }) {}

ConnectionTable::~ConnectionTable() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    reaper_.join();
}

ConnectionTable::Handle ConnectionTable::opened(int fd) {
    std::lock_guard lock(mutex_);
    // std::list iterators stay valid when other entries are erased, so the returned handle stays
    // usable until closed().
    const Handle added = entries_.insert(entries_.end(), Entry{fd, Clock::now()});
    ++served_;
    // With 4 places, the fifth opening makes served_ 5; ending one entry brings it back to 4.
    if (served_ <= places_)
        return added;
    Entry* oldest = nullptr;
    for (Entry& entry : entries_) {
        // The newcomer is left out: it has been waiting only since now.
        if (&entry != &*added && entry.waiting && !entry.ended &&
            (oldest == nullptr || entry.since < oldest->since))
            oldest = &entry;
    }
    if (oldest != nullptr) {
        ++madeWay_;
        endLocked(*oldest);
    } else {
        ++turnedAway_;
        endLocked(*added);
    }
    return added;
}

void ConnectionTable::headReceived(Handle connection) {
    std::lock_guard lock(mutex_);
    connection->waiting = false;
}

void ConnectionTable::answered(Handle connection) {
    std::lock_guard lock(mutex_);
    connection->waiting = true;
    connection->since = Clock::now();
}

void ConnectionTable::closed(Handle connection) {
    std::lock_guard lock(mutex_);
    // An ended entry already took itself off served_ in endLocked(), so it must not be taken off
    // twice.
    if (!connection->ended)
        --served_;
    entries_.erase(connection);
}

size_t ConnectionTable::served() const {
    std::lock_guard lock(mutex_);
    return served_;
}

uint64_t ConnectionTable::closedForTime() const {
    std::lock_guard lock(mutex_);
    return closedForTime_;
}

uint64_t ConnectionTable::madeWay() const {
    std::lock_guard lock(mutex_);
    return madeWay_;
}

uint64_t ConnectionTable::turnedAway() const {
    std::lock_guard lock(mutex_);
    return turnedAway_;
}

// Under the lock, which closed() takes too: the descriptor is still the
// connection's while it is in the table.
void ConnectionTable::endLocked(Entry& entry) {
    // Every caller checks ended first, so an entry is shut down and taken off served_ at most
    // once.
    entry.ended = true;
    --served_;
    ::shutdown(entry.fd, SHUT_RDWR);
}

void ConnectionTable::reap() {
    std::unique_lock lock(mutex_);
    // The predicate makes wait_for return true once stopping_ is set, ending the reaper; a plain
    // timeout returns false and runs a scan.
    while (!wake_.wait_for(lock, kReapEvery, [this] { return stopping_; })) {
        // Anything waiting since before `late` is overdue. With a 10 s timeout, a silent
        // connection is closed between 10 s and 10.2 s after its opening or its previous answer.
        const auto late = Clock::now() - headTimeout_;
        for (Entry& entry : entries_) {
            if (entry.waiting && !entry.ended && entry.since < late) {
                ++closedForTime_;
                endLocked(entry);
            }
        }
    }
}

}  // namespace memstat
