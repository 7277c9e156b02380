// Signals that end a run: whatever ends it, the registry variable holds
// afterwards what it held before, and the process ends by that signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testInstance.h"

namespace {

using std::chrono::microseconds;
using std::chrono::steady_clock;

const std::string kFirstRepetition = mtrktest::kStamp + "no databases\n\n";
constexpr const char* kBefore = "VRXMEMTRK=keep\n";

// Every signal whose default action ends the process, the crash signals
// and two real-time ones included.
std::vector<int> endingSignals() {
    return {SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,   SIGUSR2,
            SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT, SIGSEGV,
            SIGBUS,    SIGFPE,  SIGILL,  SIGABRT, SIGSYS,  SIGTRAP, SIGRTMIN,  SIGRTMAX};
}

// Under the sanitizers their runtime catches the crash signals before main
// and exits instead of dying by the signal; the program's runs leave them
// to the program. Without the sanitizers this changes nothing.
void leaveCrashSignalsToTheProgram() {
    setenv("ASAN_OPTIONS",
           "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
           "handle_sigtrap=0",
           1);
}

std::string nameOf(int signalNumber) {
    return std::to_string(signalNumber) + " " + strsignal(signalNumber);
}

size_t countLines(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (size_t at = text.find(line + "\n"); at != std::string::npos;
         at = text.find(line + "\n", at + 1)) {
        ++count;
    }
    return count;
}

struct SignalledInstance {
    explicit SignalledInstance(int signalNumber) : signalNumber(signalNumber) {
        instance.writeJson(mtrktest::clockedJson(R"("traceFlags": 131)"));
        instance.writeFile("registry", kBefore);
    }
    bool restored() const { return instance.registry() == kBefore; }
    bool traced(const char* functionId) const {
        return instance.traceLog().find(std::string("entry ") + functionId) != std::string::npos;
    }

    int signalNumber;
    mtrktest::TempInstance instance;
};

// A signal once the first repetition is out: every ending signal ends the
// run by that signal, without a final failure report, the variable put
// back; one ignored at the start (a script's background job, nohup, a
// caller that ignores TERM) stays ignored, and the run goes on to its end.
TEST(SignalsTest, EndingSignalsRestoreTheRegistryAndIgnoredOnesStayIgnored) {
    leaveCrashSignalsToTheProgram();
    std::vector<std::pair<int, bool>> cases;
    for (int signalNumber : endingSignals())
        cases.emplace_back(signalNumber, false);
    for (int signalNumber : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
        cases.emplace_back(signalNumber, true);
    for (const auto& [signalNumber, ignored] : cases) {
        SCOPED_TRACE(nameOf(signalNumber) + (ignored ? ", ignored" : ""));
        SignalledInstance s(signalNumber);
        mtrktest::RunOptions options;
        if (ignored)
            options.ignoredSignals = {signalNumber};
        options.onFirstOutput = [signalNumber](int pid) { kill(pid, signalNumber); };
        const auto r = mtrktest::runProgram(
            s.instance, {"-all", "-d", "-r", "1", ignored ? "2" : "100"}, options);
        EXPECT_EQ(r.signal, ignored ? 0 : signalNumber);
        EXPECT_EQ(r.exitStatus, ignored ? 0 : -1);
        EXPECT_EQ(r.out, ignored ? kFirstRepetition + kFirstRepetition : kFirstRepetition);
        EXPECT_TRUE(s.restored()) << s.instance.registry();
        EXPECT_TRUE(s.traced("0x187801d5"));
    }
}

// Every ending signal, sent at random moments of runs of -all -d -r 1 5:
// before the handler is installed, in the middle of the exposure, in a
// report, in the wait or in the second repetition. One instance per signal,
// and each round signals all of them at once.
TEST(SignalsTest, EndingSignalsAtAnyMomentNeverLeaveTheVariableSet) {
    leaveCrashSignalsToTheProgram();
    // How long a whole single run takes, to spread half of the signals over
    // its start-up and reports; the other half fall anywhere in the first
    // second and a fifth.
    const auto start = steady_clock::now();
    {
        SignalledInstance probe(0);
        ASSERT_EQ(mtrktest::runProgram(probe.instance, {"-all", "-d"}).exitStatus, 0);
    }
    const long span = std::chrono::duration_cast<microseconds>(steady_clock::now() - start).count();

    const std::vector<int> signals = endingSignals();
    std::vector<std::unique_ptr<SignalledInstance>> instances;
    for (int signalNumber : signals)
        instances.push_back(std::make_unique<SignalledInstance>(signalNumber));

    constexpr int kRounds = 20;
    std::mt19937 random(12345);
    std::uniform_int_distribution<long> early(0, span + span / 2);
    std::uniform_int_distribution<long> anywhere(0, 1'200'000);
    for (int round = 0; round < kRounds; ++round) {
        struct Run {
            steady_clock::time_point at;
            int pid;
            int signalNumber;
            size_t instance;
        };
        std::vector<Run> started;
        const auto roundStart = steady_clock::now();
        for (size_t i = 0; i < instances.size(); ++i) {
            const long delay = round % 2 == 0 ? early(random) : anywhere(random);
            const int pid =
                mtrktest::startProgram(instances[i]->instance, {"-all", "-d", "-r", "1", "5"});
            started.push_back({roundStart + microseconds(delay), pid, signals[i], i});
        }
        std::sort(started.begin(), started.end(),
                  [](const Run& a, const Run& b) { return a.at < b.at; });
        // Until it is waited for, a pid stays the child's, even after its end.
        for (const Run& run : started) {
            std::this_thread::sleep_until(run.at);
            kill(run.pid, run.signalNumber);
        }
        for (const Run& run : started) {
            const auto ended = mtrktest::waitProgram(run.pid);
            EXPECT_EQ(ended.signal, run.signalNumber)
                << nameOf(run.signalNumber) << ", round " << round;
            ASSERT_TRUE(instances[run.instance]->restored())
                << nameOf(run.signalNumber) << ", round " << round;
        }
    }
    // Every run that got as far as setting the variable restored it.
    size_t exposures = 0;
    for (const auto& s : instances) {
        const std::string log = s->instance.traceLog();
        const size_t set = countLines(log, "entry 0x187800be");
        EXPECT_EQ(countLines(log, "entry 0x187801d5"), set) << nameOf(s->signalNumber);
        exposures += set;
    }
    EXPECT_GT(exposures, 0u) << "no signal came while a run held the variable set";
}

}  // namespace
