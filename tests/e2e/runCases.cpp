// Runs of the program written down as text: tests/e2e/runs/*.runs. Each
// case is a fresh instance directory, the files it writes and the runs it
// makes, in order, with what each run must print, leave in the engine's logs
// and return. The format is described at the top of reports.runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "diagRecords.h"
#include "helpCheck.h"
#include "streamBuilder.h"
#include "testInstance.h"

namespace {

using mtrktest::StreamBuilder;

struct Expectation {
    std::string what;  // out, exit, record, help, diag, no diag, trace, trace has, no trace, file X
    std::string text;
};

struct Step {
    std::string write;                // a file to write, or "" for a run
    std::string content;              // its content
    std::vector<std::string> args;    // the run's arguments
    std::vector<Expectation> checks;  // what the run must show
};

struct Case {
    std::string name;
    std::string where;  // file:line, for failure messages
    std::vector<Step> steps;
    std::string error;  // a mistake in the case file
};

// C escapes of a stream text: \0, \n, \\.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == '0' ? '\0' : c == 'n' ? '\n' : c;
    }
    return out;
}

// A stream from builder lines: open ELEMENT, close, u32 ELEMENT VALUE,
// u64 ELEMENT VALUE, text ELEMENT TEXT, pool ID CURRENT, raw TYPE ELEMENT
// SIZE (a header claiming SIZE bytes); wrapped as a whole snapshot.
std::string buildStream(const std::string& ops, std::string& error) {
    StreamBuilder b;
    std::istringstream lines(ops);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = mtrktest::words(line);
        const auto number = [&](size_t i) { return std::stoul(w.at(i)); };
        if (w.size() == 2 && w[0] == "open") {
            b.open(static_cast<uint16_t>(number(1)));
        } else if (w.size() == 1 && w[0] == "close") {
            b.close();
        } else if (w.size() == 3 && w[0] == "u32") {
            b.u32(static_cast<uint16_t>(number(1)), static_cast<uint32_t>(number(2)));
        } else if (w.size() == 3 && w[0] == "u64") {
            b.u64(static_cast<uint16_t>(number(1)), std::stoll(w[2]));
        } else if (w.size() == 4 && w[0] == "raw") {
            b.raw(static_cast<uint16_t>(number(1)), static_cast<uint16_t>(number(2)),
                  static_cast<uint32_t>(number(3)));
        } else if (w.size() >= 2 && w[0] == "text") {
            const size_t at = line.find(w[1]) + w[1].size();
            b.text(static_cast<uint16_t>(number(1)),
                   unescape(at < line.size() ? line.substr(at + 1) : ""));
        } else if (w.size() == 3 && w[0] == "pool") {
            b.pool(static_cast<uint32_t>(number(1)), std::stoll(w[2]));
        } else {
            error = "bad stream line: " + line;
            return {};
        }
    }
    return mtrktest::wrapStream(b.str());
}

// Parses one .runs file. A directive is "word: value" or "word:" followed by
// a block of lines that each begin with "|", which is dropped.
std::vector<Case> parseCases(const std::string& file) {
    std::ifstream in(std::string(VRX_TEST_SOURCE_DIR) + "/e2e/runs/" + file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<Case> cases;
    std::map<std::string, std::string> names;  // "let NAME = TEXT" before the first case
    size_t runs = 0;                           // the first step of the latest run or runs
    if (lines.empty()) {
        cases.push_back({"Unreadable", file, {}, "no such file or nothing in it"});
        return cases;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("let ", 0) == 0 && cases.empty() && line.find(" = ") != std::string::npos) {
            const size_t is = line.find(" = ");
            names["${" + line.substr(4, is - 4) + "}"] = line.substr(is + 3);
            continue;
        }
        if (line.rfind("== ", 0) == 0) {
            cases.push_back({line.substr(3), file + ":" + std::to_string(i + 1), {}, ""});
            continue;
        }
        const size_t colon = line.find(':');
        if (cases.empty() || colon == std::string::npos || line[0] == '|') {
            if (cases.empty())
                cases.push_back({"Preamble", file, {}, ""});
            cases.back().error = "line " + std::to_string(i + 1) + " is no directive: " + line;
            continue;
        }
        const std::string word = line.substr(0, colon);
        std::string value = colon + 1 < line.size() ? line.substr(colon + 2) : "";
        if (colon + 1 == line.size()) {
            std::string block;
            while (i + 1 < lines.size() && !lines[i + 1].empty() && lines[i + 1][0] == '|')
                block += lines[++i].substr(1) + "\n";
            value = block;
        }
        for (const auto& [name, text] : names) {
            for (size_t at = value.find(name); at != std::string::npos; at = value.find(name, at))
                value.replace(at, name.size(), text);
        }
        Case& c = cases.back();
        if (word == "instance") {
            if (!value.empty() && value.back() == '\n')
                value.pop_back();
            c.steps.push_back({"instance.json", mtrktest::clockedJson(value), {}, {}});
        } else if (word == "json") {
            c.steps.push_back({"instance.json", value, {}, {}});
        } else if (word.rfind("write ", 0) == 0) {
            c.steps.push_back({word.substr(6), value, {}, {}});
        } else if (word.rfind("stream ", 0) == 0) {
            c.steps.push_back({word.substr(7), buildStream(value, c.error), {}, {}});
        } else if (word == "run") {
            runs = c.steps.size();
            c.steps.push_back({"", "", mtrktest::words(value), {}});
        } else if (word == "run each") {
            runs = c.steps.size();
            std::istringstream each(value);
            for (std::string args; std::getline(each, args);)
                c.steps.push_back({"", "", mtrktest::words(args), {}});
            if (runs == c.steps.size())
                c.error = "line " + std::to_string(i + 1) + ": no command line to run";
        } else if (!c.steps.empty() && c.steps.back().write.empty()) {
            for (size_t s = runs; s < c.steps.size(); ++s)
                c.steps[s].checks.push_back({word, value});
        } else {
            c.error = "line " + std::to_string(i + 1) + ": a check before any run";
        }
    }
    return cases;
}

// "FID PROBE CODE TEXT" as the program's failure record; a CODE of * leaves
// the record's code open (the engine's own codes vary).
std::string expectedRecord(const std::string& line, bool& anyCode) {
    std::istringstream in(line);
    std::string fid, probe, code, text;
    in >> fid >> probe >> code;
    std::getline(in >> std::ws, text);
    anyCode = code == "*";
    const auto functionId = static_cast<uint32_t>(std::stoul(fid, nullptr, 16));
    const auto probePoint = static_cast<uint32_t>(std::stoul(probe));
    return anyCode ? mtrktest::recordHead(functionId, probePoint, unescape(text))
                   : mtrktest::failureRecord(functionId, probePoint, unescape(text),
                                             static_cast<int32_t>(std::stol(code)));
}

void checkRun(const mtrktest::TempInstance& instance, const Step& step) {
    const mtrktest::RunResult r = mtrktest::runProgram(instance, step.args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "") << "the program writes everything it says to standard output";
    const std::string diag = instance.diagLog();
    const std::string trace = instance.traceLog();
    EXPECT_EQ(diag.find("Memory block not released"), std::string::npos) << diag;
    int exitStatus = 0;
    std::vector<std::string> records;
    bool recordsChecked = false;
    for (const Expectation& e : step.checks) {
        if (e.what == "out") {
            EXPECT_EQ(r.out, e.text);
        } else if (e.what == "exit") {
            exitStatus = std::atoi(e.text.c_str());
        } else if (e.what == "record" || e.what == "records") {
            recordsChecked = true;
            if (e.what == "records")
                continue;  // "records: none"
            records.push_back(e.text);
        } else if (e.what == "diag" || e.what == "no diag") {
            EXPECT_EQ(diag.find(unescape(e.text)) != std::string::npos, e.what == "diag")
                << e.text << "\n"
                << diag;
        } else if (e.what == "help") {
            EXPECT_EQ(mtrktest::helpDifference(r.out, e.text == "extended"), "");
        } else if (e.what == "trace") {
            EXPECT_EQ(trace, e.text);
        } else if (e.what == "trace has" || e.what == "no trace") {
            EXPECT_EQ(trace.find(e.text) != std::string::npos, e.what == "trace has")
                << e.text << "\n"
                << trace;
        } else if (e.what.rfind("file ", 0) == 0) {
            EXPECT_EQ(instance.readFile(e.what.substr(5)), e.text) << e.what;
        } else {
            ADD_FAILURE() << "unknown check " << e.what;
        }
    }
    EXPECT_EQ(r.exitStatus, exitStatus) << r.out;
    if (recordsChecked) {
        const std::vector<std::string> found = mtrktest::diagRecords(diag);
        ASSERT_EQ(found.size(), records.size()) << diag;
        for (size_t i = 0; i < records.size(); ++i) {
            bool anyCode = false;
            const std::string expected = expectedRecord(records[i], anyCode);
            EXPECT_EQ(anyCode ? found[i].substr(0, expected.size()) : found[i], expected);
        }
    }
}

// Names the case by its place in the file, also in the test list.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.where;
}

class Runs : public testing::TestWithParam<Case> {};

TEST_P(Runs, AsWritten) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.where);
    ASSERT_EQ(c.error, "");
    mtrktest::TempInstance instance;
    for (const Step& step : c.steps) {
        if (!step.write.empty()) {
            instance.writeFile(step.write, step.content);
            continue;
        }
        SCOPED_TRACE(testing::PrintToString(step.args));
        instance.writeFile("diag.log", "");
        instance.writeFile("trace.log", "");
        checkRun(instance, step);
    }
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Reports, Runs, testing::ValuesIn(parseCases("reports.runs")), caseName);
INSTANTIATE_TEST_SUITE_P(Snapshots, Runs, testing::ValuesIn(parseCases("snapshots.runs")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Driver, Runs, testing::ValuesIn(parseCases("driver.runs")), caseName);
INSTANTIATE_TEST_SUITE_P(InternalPools, Runs, testing::ValuesIn(parseCases("internalPools.runs")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(InstanceFile, Runs, testing::ValuesIn(parseCases("instanceFile.runs")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(EngineCalls, Runs, testing::ValuesIn(parseCases("engineCalls.runs")),
                         caseName);

}  // namespace
