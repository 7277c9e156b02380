// The exporter's table of connections: who makes way for a newcomer, who is
// turned away, and who is closed for taking too long over a request head.
// Each connection is one end of a socket pair; the other end sees the end of
// the stream once the table has shut the connection down.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "exporter/connectionTable.h"

namespace memstat::test {
namespace {

using namespace std::chrono_literals;

struct Pair {
    int served = -1, client = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        served = fds[0];
        client = fds[1];
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    ~Pair() {
        close(served);
        close(client);
    }
    // The client sees the end of the stream: the table shut it down.
    bool ended() const {
        char byte;
        return recv(client, &byte, 1, MSG_DONTWAIT) == 0;
    }
};

TEST(ConnectionTable, TheOldestWaitingForItsHeadMakesWayWhenEveryPlaceIsTaken) {
    ConnectionTable table(2, 60s);
    Pair a, b, c;
    auto ha = table.opened(a.served);
    std::this_thread::sleep_for(2ms);
    auto hb = table.opened(b.served);
    EXPECT_EQ(table.served(), 2u);
    EXPECT_FALSE(a.ended() || b.ended());

    auto hc = table.opened(c.served);
    EXPECT_TRUE(a.ended()) << "the oldest connection still waiting makes way";
    EXPECT_FALSE(b.ended() || c.ended());
    EXPECT_EQ(table.served(), 2u);
    EXPECT_EQ(table.madeWay(), 1u);

    // Closing a connection that made way frees no second place.
    table.closed(ha);
    EXPECT_EQ(table.served(), 2u);
    table.closed(hb);
    table.closed(hc);
    EXPECT_EQ(table.served(), 0u);
}

TEST(ConnectionTable, ANewcomerIsTurnedAwayWhenEveryConnectionIsInARequest) {
    ConnectionTable table(2, 60s);
    Pair a, b, c, d;
    auto ha = table.opened(a.served);
    auto hb = table.opened(b.served);
    table.headReceived(ha);
    table.headReceived(hb);
    auto hc = table.opened(c.served);
    EXPECT_TRUE(c.ended()) << "nobody waits for a head: the newcomer goes";
    EXPECT_FALSE(a.ended() || b.ended());
    EXPECT_EQ(table.turnedAway(), 1u);
    table.closed(hc);

    // Once answered, a connection waits for its next head and may make way.
    table.answered(ha);
    auto hd = table.opened(d.served);
    EXPECT_TRUE(a.ended());
    EXPECT_FALSE(b.ended() || d.ended());
    for (auto h : {ha, hb, hd})
        table.closed(h);
}

TEST(ConnectionTable, AHeadThatTakesTooLongClosesItsConnection) {
    ConnectionTable table(8, 300ms);
    Pair slow, quick, answered;
    auto hs = table.opened(slow.served);
    auto hq = table.opened(quick.served);
    auto ha = table.opened(answered.served);
    table.headReceived(hq);
    table.headReceived(ha);
    std::this_thread::sleep_for(200ms);
    table.answered(ha);  // its next head has its own time from now
    std::this_thread::sleep_for(350ms);
    EXPECT_TRUE(slow.ended());
    EXPECT_FALSE(quick.ended()) << "a connection in a request is not the table's to time";
    EXPECT_FALSE(answered.ended());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(answered.ended());
    EXPECT_EQ(table.closedForTime(), 2u);
    EXPECT_EQ(table.served(), 1u);
    for (auto h : {hs, hq, ha})
        table.closed(h);
}

}  // namespace
}  // namespace memstat::test
