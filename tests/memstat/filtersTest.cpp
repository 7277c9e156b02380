// The filters between the collector and a writer: the N largest owners of
// each scope, and the changes between samples.
#include <gtest/gtest.h>

#include "recordingSink.h"
#include "sample/filters.h"

namespace memstat::test {
namespace {

using Lines = std::vector<std::string>;

// One sample of one scope with these owners.
void feed(SampleSink& sink, Scope scope, const std::vector<Owner>& owners) {
    // Sends the calls in the order a SampleSink is given them: begin the sample, begin the scope,
    // its owners, end the scope, end the sample. An empty owner list still opens and closes the
    // scope. The sample time is left default-constructed, since no filter test looks at it.
    sink.beginSample({});
    sink.beginScope(scope);
    for (const Owner& owner : owners)
        sink.owner(owner);
    sink.endScope(scope);
    sink.endSample();
}

// In each case one sample of application owners goes through a TopFilter of `count` and `key`. In
// the first case the totals are 10, 5+30=35, 20 and 1, so a count of 2 keeps owner 2 (35) and then
// owner 3 (20). In the tie case the totals are 7, 9, 7, 7, 7 and a count of 3 keeps 9 and then
// owners 1 and 3. Owners 4 and 5 drop out although they tie with those two.
TEST(TopFilter, KeepsTheLargestTotalsInOrderAndTheStreamOrderOnTies) {
    struct Case {
        const char* name;
        size_t count;
        SortKey key;
        std::vector<Owner> owners;
        Lines kept;  // the owners that come out, in order
    };
    const Scope app = Scope::Application;
    // Sets only the first pool's maximum and leaves the current size that makeOwner gave. Under
    // SortKey::Maximum, owner 2 (maximum 50, current 1) then outranks owner 1 (maximum 5, current
    // 100).
    auto withMaximum = [](Owner owner, int64_t maximum) {
        owner.pools.at(0).sizes.maximum = maximum;
        return owner;
    };
    // In the third case owner 3 has no pools and owner 1 has a null size. Both rank below owner
    // 2's -5, and owner 1 wins the tie over owner 3 by coming first in the stream.
    const std::vector<Case> cases = {
        {"largest first, by the sum of the pools",
         2,
         SortKey::Current,
         {makeOwner(app, 1, {{2, 10}}), makeOwner(app, 2, {{2, 5}, {3, 30}}),
          makeOwner(app, 3, {{2, 20}}), makeOwner(app, 4, {{2, 1}})},
         {"application 2/DB: 2=5 3=30", "application 3/DB: 2=20"}},
        {"ties keep the stream's order, also past the heap's size",
         3,
         SortKey::Current,
         {makeOwner(app, 1, {{2, 7}}), makeOwner(app, 2, {{2, 9}}), makeOwner(app, 3, {{2, 7}}),
          makeOwner(app, 4, {{2, 7}}), makeOwner(app, 5, {{2, 7}})},
         {"application 2/DB: 2=9", "application 1/DB: 2=7", "application 3/DB: 2=7"}},
        {"a missing total ranks below every size, even a negative one",
         2,
         SortKey::Current,
         {makeOwner(app, 1, {{2, std::nullopt}}), makeOwner(app, 2, {{2, -5}}),
          makeOwner(app, 3, {})},
         {"application 2/DB: 2=-5", "application 1/DB: 2=null"}},
        {"fewer owners than asked for",
         5,
         SortKey::Current,
         {makeOwner(app, 1, {{2, 1}}), makeOwner(app, 2, {{2, 2}})},
         {"application 2/DB: 2=2", "application 1/DB: 2=1"}},
        {"by the maximum",
         1,
         SortKey::Maximum,
         {withMaximum(makeOwner(app, 1, {{2, 100}}), 5),
          withMaximum(makeOwner(app, 2, {{2, 1}}), 50)},
         {"application 2/DB: 2=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink out;
        TopFilter top(out, c.count, c.key);
        feed(top, app, c.owners);
        // The filter passes the sample and scope frame through unchanged; only the owner lines
        // between "[application" and "application]" differ from case to case.
        Lines expected = {"begin", "[application"};
        expected.insert(expected.end(), c.kept.begin(), c.kept.end());
        expected.insert(expected.end(), {"application]", "end"});
        EXPECT_EQ(out.lines, expected);
    }
}

TEST(TopFilter, PassesTheInstanceAndStartsEachScopeAfresh) {
    RecordingSink out;
    TopFilter top(out, 1, SortKey::Current);
    // A count of 1 over three samples of different scopes still lets each sample's one owner
    // through, so the kept set does not carry over from one scope to the next.
    feed(top, Scope::Instance, {makeOwner(Scope::Instance, 0, {{1, 1}}, "")});
    feed(top, Scope::Database, {makeOwner(Scope::Database, 0, {{5, 9}}, "A")});
    feed(top, Scope::Private, {makeOwner(Scope::Private, 1, {{11, 1}}, "")});
    EXPECT_EQ(out.lines, (Lines{"begin", "[instance", "instance 0/: 1=1", "instance]", "end",
                                "begin", "[database", "database 0/A: 5=9", "database]", "end",
                                "begin", "[private", "private 1/: 11=1", "private]", "end"}));
}

TEST(DeltaFilter, MarksWhatIsTheSameNewOrGoneWithTheChanges) {
    RecordingSink out;
    DeltaFilter delta(out);
    const Scope app = Scope::Application;
    // Gives the owner's pools, by position, the buffer pool names in `names`. DeltaFilter uses
    // these names to match the pools of one sample with the pools of the next.
    auto bufferPools = [](Owner owner, std::vector<std::optional<std::string>> names) {
        for (size_t i = 0; i < names.size(); ++i)
            owner.pools.at(i).bufferPool = names[i];
        return owner;
    };
    // The first sample passes as it is.
    feed(delta, app,
         {makeOwner(app, 1, {{2, 100}, {3, 50}}), makeOwner(app, 2, {{2, 10}}),
          bufferPools(makeOwner(app, 3, {{3, 1}, {3, 2}, {3, 3}}), {"X", "Y", "X"})});
    // The first sample has nothing to compare against, so no owner or pool carries a mark or a
    // difference.
    EXPECT_EQ(out.lines, (Lines{"begin", "[application", "application 1/DB: 2=100 3=50",
                                "application 2/DB: 2=10", "application 3/DB: 3[X]=1 3[Y]=2 3[X]=3",
                                "application]", "end"}));
    // Cleared so the next expectation holds only the second sample's lines.
    out.lines.clear();
    // Application 1 grows one pool and loses the other, 2 is gone, 4 is new;
    // 3's pools are known by their buffer pool and their place among its kind.
    feed(delta, app,
         {makeOwner(app, 1, {{2, 90}, {4, 5}}),
          bufferPools(makeOwner(app, 3, {{3, 7}, {3, 30}, {3, 2}}), {"Y", "X", "X"}),
          makeOwner(app, 4, {{2, std::nullopt}})});
    // Owner 1: pool 2 went from 100 to 90, which gives "same-10"; pool 4 is new; pool 3 (50) is
    // listed as gone after the present pools. Owner 3 is matched by buffer pool and then by place
    // among the pools of that name. Y: 2 to 7 gives +5. The first X: 1 to 30 gives +29. The second
    // X: 3 to 2 gives -1. Owner 2, now absent, comes after all present owners.
    EXPECT_EQ(out.lines, (Lines{"begin", "[application",
                                "application 1/DB same: 2=90 same-10 4=5 new 3=50 gone",
                                "application 3/DB same: 3[Y]=7 same+5 3[X]=30 same+29 3[X]=2 "
                                "same-1",
                                "application 4/DB new: 2=null new",
                                "application 2/DB gone: 2=10 gone", "application]", "end"}));
    out.lines.clear();
    // A scope that a sample leaves out is forgotten: its owners come back new.
    feed(delta, Scope::Private, {});
    // This expectation needs the Private-only sample to have made the filter drop the application
    // scope it knew.
    feed(delta, app, {makeOwner(app, 1, {{2, 90}})});
    // The Private sample produced four lines (begin, [private, private], end) and this sample's
    // own begin and [application take the next two, so index 6 is owner 1. It is marked new
    // although its size matches the earlier sample.
    EXPECT_EQ(out.lines.at(6), "application 1/DB new: 2=90 new");
}

}  // namespace
}  // namespace memstat::test
