// Every message that the program prints is made to fail, at a place where
// it is printed: the run must stop (or, where a failure is tolerated, go
// on) with exactly the output that came before, the records of the failed
// fetch and of whoever passed it up, and the right exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "sweepSupport.h"
#include "testInstance.h"

namespace {

using namespace mtrktest;

// A case: the failing message, instance.json besides the clock, the
// arguments, where the output stops, the exit status, and the records: F the
// fetch (0x1878001B at 150, with the service's code), P the pool list
// printer passing it up (0x18780029 at 50), E the snapshot's estimate whose
// explanation failed (0x18780018 at 100, with `sqlCode`). The output stops
// before the first `cutBefore` of the run without the fault, or is `out`
// where that is empty; the final failure report follows it.
struct MessageCase {
    uint32_t message;
    std::string keys;
    std::string args;
    std::string cutBefore;
    int exitStatus;
    std::string records;
    std::string out = {};
    int32_t sqlCode = 0;
};

std::vector<MessageCase> messageCases() {
    const std::string small = smallInstance();
    const std::string all = "-i -d -a -p";
    const int rec = kExitRecorded;
    const std::string appOnly = kStamp + "appdb [SAMPLE]\n\napp [7]\n\n";
    return {
        // Usage: -3 whatever the fetches did; 42 is not tried after 41 failed.
        {41, small, "", "invalid", kExitExplained, "F"},
        {42, small, "-x", "usage", kExitExplained, "F"},
        // Help: the first failing fetch ends it.
        {42, small, "-h", "usage", rec, "F"},
        {85, small, "-h", "options", rec, "F"},
        {81, small, "-h -all", "internal help", rec, "F"},
        {82, small, "-h -all", "internal legend", rec, "F"},
        // Time stamp and headings: the reports before them stand.
        {24, small, all, "time [", rec, "F"},
        {23, small, all, "instance", rec, "F"},
        {21, small, all, "database [", rec, "F"},
        {25, small, all, "appdb [", rec, "F"},
        {26, small, all, "app [", rec, "F"},
        {22, small, all, "private [", rec, "F"},
        // Pool lines: the pool list passes the failure up with its record; a
        // total is outside the pool loop.
        {2, small, all + " -v", "cur [", rec, "FP"},
        {0, small, all + " -m -v", "max [", rec, "FP"},
        {1, small, all + " -w -v", "hwm [", rec, "FP"},
        {3, small, all + " -v", "total [", rec, "F"},
        // Notices.
        {44, R"("databases": [{"name": "EMPTY", "pools": []}])", "-d -p", "   no pools", rec, "F"},
        {46, "", "-i -d", "no databases", rec, "F"},
        {49, "", "-d -a", "no applications", rec, "F"},
        {47, "", "-a -p", "no private memory", rec, "F"},
        // The monitor's refusals: the estimate's step records the SQL code,
        // which the final failure report then explains.
        {45, R"("state": "stopped")", "-i", "stopped", rec, "FE", "", -1032},
        {48, R"("state": "unauthorized")", "-i", "not authorized", rec, "FE", "", -1092},
        // The application report does not stop when a database's pool fails
        // to print: the application's own pool line then ends the run, and
        // with the total failing it is the application's pool total.
        {2, small, "-a -v", "", rec, "FFP", appOnly},
        {3, small, "-a -v", "", rec, "FF",
         kStamp + "appdb [SAMPLE]\n\ncur [Applications Shared Heap] [8192]\n"
                  "app [7]\n\ncur [Application Heap] [1024]\n"},
        // Nor when its database snapshot is refused and the explanation
        // cannot be fetched: the run goes on without the databases' pools.
        {45, small + R"(, "snapshots": {"database": {"sizeSqlcode": -1032}})", "-a", "", 0, "FE",
         appOnly + "   apph        \n   1.0K        \n\n", -1032},
    };
}

// The message numbers of the program's catalog.
std::set<uint32_t> catalogNumbers() {
    std::ifstream po(std::string(VRX_TEST_SOURCE_DIR) + "/../sqo/messages/vrxmtrk.po");
    std::set<uint32_t> numbers;
    std::string line;
    while (std::getline(po, line)) {
        const std::string head = "msgid \"";
        if (line.rfind(head, 0) == 0 && line.size() > head.size() + 1 && line[head.size()] != '"') {
            numbers.insert(static_cast<uint32_t>(std::stoul(line.substr(head.size()))));
        }
    }
    return numbers;
}

TEST(MessageSweepTest, EveryMessageOfTheCatalogIsSwept) {
    std::set<uint32_t> swept;
    for (const MessageCase& c : messageCases())
        swept.insert(c.message);
    const std::set<uint32_t> catalog = catalogNumbers();
    ASSERT_FALSE(catalog.empty());
    EXPECT_EQ(swept, catalog);
}

TEST(MessageSweepTest, FailedMessageStopsWhereTheFailureTablesSay) {
    TempInstance instance;
    for (const MessageCase& c : messageCases()) {
        SCOPED_TRACE("message " + std::to_string(c.message) + " with " + c.args);
        const std::vector<std::string> args = words(c.args);

        std::string expected = c.out;
        if (!c.cutBefore.empty()) {
            instance.writeJson(clockedJson(c.keys));
            const std::string clean = runProgram(instance, args).out;
            ASSERT_NE(clean.find(c.cutBefore), std::string::npos) << clean;
            expected = clean.substr(0, clean.find(c.cutBefore));
        }
        instance.writeJson(clockedJson(c.keys + (c.keys.empty() ? "" : ", ") +
                                       R"("faults": {"messageFail": [)" +
                                       std::to_string(c.message) + "]}"));
        instance.writeFile("diag.log", "");
        const RunResult r = runProgram(instance, args);
        const std::string log = instance.diagLog();
        EXPECT_FALSE(hasMemoryProblem(log)) << log;

        const auto records = diagRecords(log);
        ASSERT_EQ(records.size(), c.records.size()) << log;
        const int32_t code = recordCode(records[0]);
        EXPECT_LT(code, 0) << "a failed fetch is a negative answer";
        int32_t lastRc = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            const char kind = c.records[i];
            const int32_t recorded = kind == 'F' ? code : kind == 'E' ? c.sqlCode : lastRc;
            EXPECT_EQ(
                records[i],
                kind == 'F'
                    ? failureRecord(0x1878001B, 150, "Error in call to sqlogmsg.\nrc=", recorded)
                : kind == 'P'
                    ? failureRecord(0x18780029, 50, "Inconsistent Monitor output.\nrc=", recorded)
                    : failureRecord(0x18780018, 100,
                                    "Error in call to vrxGetSnapshotSize.\nrc=", recorded));
            if (kind != 'P')
                lastRc = recorded;
        }
        if (c.exitStatus == kExitRecorded)
            expected += finalReport(lastRc);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
    }
}

}  // namespace
