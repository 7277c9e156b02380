// The connections of one listener: which are served, and how long each may
// take to send its request head. A client that opens connections and sends
// nothing, or a byte at a time, must not keep honest scrapers out, so
//   - a connection whose head has not all come within the head timeout is
//     closed, counting from its opening or from its previous answer;
//   - when every place is taken, a newcomer takes the place of the oldest
//     connection still waiting for its head; when none is waiting, the
//     newcomer is closed at once.
// Closing here is shutdown(2) of the socket: its own thread sees the end and
// closes it, and the table forgets it before the descriptor is released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace memstat {

class ConnectionTable {
  public:
    using Clock = std::chrono::steady_clock;
    struct Entry;
    using Handle = std::list<Entry>::iterator;

    ConnectionTable(size_t places, Clock::duration headTimeout);
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;
    ~ConnectionTable();

    // A new connection on socket `fd`; keep the handle for the calls below.
    Handle opened(int fd);
    // Its request head has all come: it is no longer at risk.
    void headReceived(Handle connection);
    // It was answered and may send another request.
    void answered(Handle connection);
    // Its socket is about to be closed.
    void closed(Handle connection);

    size_t served() const;
    uint64_t closedForTime() const;
    uint64_t madeWay() const;
    uint64_t turnedAway() const;

    struct Entry {
        int fd;
        Clock::time_point since;  // waiting for a head since
        bool waiting = true;      // for its head
        bool ended = false;       // shut down here, or closing
    };

  private:
    void endLocked(Entry& entry);
    void reap();

    const size_t places_;
    const Clock::duration headTimeout_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::list<Entry> entries_;
    size_t served_ = 0;  // entries not ended
    uint64_t closedForTime_ = 0, madeWay_ = 0, turnedAway_ = 0;
    bool stopping_ = false;
    std::thread reaper_;  // last: it starts once the rest is in place
};

}  // namespace memstat
