// --label's constant labels: which arguments are taken and why each other
// one is refused, how they are rendered for the exposition, and that every
// label and column name that the writers really write is one that --label
// refuses.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/formats.h"
#include "exporter/selfMetrics.h"
#include "output/constantLabels.h"
#include "output/labelNames.h"
#include "recordingSink.h"

namespace memstat::test {
namespace {

TEST(ConstantLabels, TakesPrometheusLabelNamesWithValuesInTheOrderGiven) {
    const std::string longest(ConstantLabels::kLongestValue, 'v');
    const std::vector<std::pair<std::string, ConstantLabel>> cases = {
        {"engine_instance=prod1", {"engine_instance", "prod1"}},
        {"_=x", {"_", "x"}},
        {"_a9=x", {"_a9", "x"}},
        {"Job=x", {"Job", "x"}},  // names are case-sensitive: not Prometheus's job
        {"le_bucket=x", {"le_bucket", "x"}},
        {"pools=x", {"pools", "x"}},
        {"url=a=b", {"url", "a=b"}},  // the first '=' ends the name
        {"site=M\xC3\xBCnchen \xF0\x9F\x98\x80", {"site", "M\xC3\xBCnchen \xF0\x9F\x98\x80"}},
        {"blank= padded ", {"blank", " padded "}},
        {"long=" + longest, {"long", longest}},
    };
    ConstantLabels labels;
    for (const auto& [argument, label] : cases) {
        EXPECT_EQ(labels.add(argument), "") << argument;
    }
    ASSERT_EQ(labels.labels().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(labels.labels()[i].name, cases[i].second.name);
        EXPECT_EQ(labels.labels()[i].value, cases[i].second.value);
    }
}

TEST(ConstantLabels, RefusesEachBadArgumentNamingIt) {
    const std::string tooLong(ConstantLabels::kLongestValue + 1, 'v');
    const std::pair<std::string, std::string> cases[] = {
        {"engine_instance", "invalid label 'engine_instance' (NAME=VALUE)"},
        {"", "invalid label '' (NAME=VALUE)"},
        {"=x", "invalid label '=x': '' is no label name"},
        {"9a=x", "invalid label '9a=x': '9a' is no label name"},
        {"a-b=x", "'a-b' is no label name"},
        {"a.b=x", "'a.b' is no label name"},
        {"a b=x", "'a b' is no label name"},
        {"a:b=x", "'a:b' is no label name"},  // a colon is for metric names only
        {"\xC3\xA9=x", "'\xC3\xA9' is no label name"},
        {"\x1b[2J=x", "invalid label '\\x1b[2J=x'"},  // shown so as not to drive the terminal
        {"__name__=x", "'__name__' is reserved: names beginning with __ are Prometheus's own"},
        {"__=x", "names beginning with __"},
        {"__a=x", "names beginning with __"},
        {"job=x", "'job' is reserved: Prometheus sets it on every scraped target"},
        {"instance=x", "'instance' is reserved: Prometheus sets it"},
        {"le=x", "'le' is reserved: Prometheus's histograms and summaries use it"},
        {"quantile=x", "'quantile' is reserved: Prometheus's histograms"},
        {"scope=x", "'scope' is reserved: vrxmemstat's own labels or CSV columns use it"},
        {"high_water_change=x", "'high_water_change' is reserved: vrxmemstat's own"},
        {"a=", "invalid label 'a=': the value is empty"},
        {"a=\xFF", "invalid label 'a=\\xff': the value is not valid UTF-8"},
        {"a=\xC3", "the value is not valid UTF-8"},          // cut short
        {"a=\xED\xA0\x80", "the value is not valid UTF-8"},  // a surrogate
        {"a=\xC0\x80", "the value is not valid UTF-8"},      // an overlong NUL
        {"a=" + tooLong, "invalid label 'a=...': the value is longer than 1024 bytes"},
    };
    for (const auto& [argument, reason] : cases) {
        ConstantLabels labels;
        const std::string why = labels.add(argument);
        EXPECT_NE(why.find(reason), std::string::npos) << argument << ": " << why;
        EXPECT_TRUE(labels.empty()) << argument;
        EXPECT_EQ(labels.exposition(), "") << argument;
    }
}

TEST(ConstantLabels, RefusesANameGivenTwiceAndKeepsTheFirst) {
    ConstantLabels labels;
    ASSERT_EQ(labels.add("site=a"), "");
    EXPECT_EQ(labels.add("site=b"), "invalid label 'site=b': 'site' is given twice");
    EXPECT_EQ(labels.add("site=a"), "invalid label 'site=a': 'site' is given twice");
    ASSERT_EQ(labels.labels().size(), 1u);
    EXPECT_EQ(labels.labels()[0].value, "a");
    EXPECT_EQ(labels.exposition(), "site=\"a\"");
}

TEST(ConstantLabels, AreRenderedAsALabelSetWithTheirValuesEscaped) {
    ConstantLabels labels;
    EXPECT_EQ(labels.exposition(), "");
    for (const char* argument : {"engine_instance=prod1", "path=C:\\x\"y\"\nz", "site=\xC3\xA9"})
        ASSERT_EQ(labels.add(argument), "") << argument;
    EXPECT_EQ(labels.exposition(),
              "engine_instance=\"prod1\",path=\"C:\\\\x\\\"y\\\"\\nz\",site=\"\xC3\xA9\"");
}

// Every name that vrxmemstat's own series and CSV carry: a constant label
// of that name would clash with, or be mistaken for, one of them.
std::set<std::string> namesWritten() {
    std::set<std::string> names;
    TextOut out(TextOut::kInMemory);
    PoolNames poolNames;
    const auto writer = makeWriter({.format = Format::Prometheus, .top = 1}, out, poolNames);
    writer->beginSample({});
    for (const Scope scope : kScopes) {
        writer->beginScope(scope);
        Owner owner = makeOwner(scope, 7, {{3, 8}}, "SALES");
        owner.pools[0].bufferPool = "DATA";
        writer->owner(owner);
        writer->endScope(scope);
    }
    writer->endSample();
    writeExporterMetrics(out, Dialect::Text, {}, true, 0.5);
    writeSelfMetrics(out, Dialect::Text, ExporterCounters{}, {});
    static const std::regex label(R"re([{,]([a-zA-Z_][a-zA-Z0-9_]*)=")re");
    const std::string& text = out.text();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), label);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);

    TextOut csv(TextOut::kInMemory);
    const auto csvWriter = makeWriter({.format = Format::Csv, .delta = true}, csv, poolNames);
    csvWriter->beginSample({});
    csvWriter->endSample();
    const std::string header = csv.text().substr(0, csv.text().find('\r'));
    for (size_t at = 0; at <= header.size();) {
        const size_t comma = std::min(header.find(',', at), header.size());
        names.insert(header.substr(at, comma - at));
        at = comma + 1;
    }
    return names;
}

TEST(ConstantLabels, RefuseEveryNameThatTheWritersWrite) {
    const std::set<std::string> written = namesWritten();
    // What the sample above must have brought out, so that the check below
    // sees the labels of every family and each column.
    for (const char* name :
         {"scope", "database", "pool", "buffer_pool", "section", "application", "id", "description",
          "version", "revision", "time", "pool_id", "high_water", "current_change"})
        EXPECT_TRUE(written.contains(name)) << name;
    for (const std::string& name : written) {
        EXPECT_NE(labelNameRefusal(name), "") << name;
        ConstantLabels labels;
        EXPECT_NE(labels.add(name + "=x"), "") << name;
    }
    // And nothing in the list that no writer writes any more.
    for (const std::string_view name : kOwnLabelNames)
        EXPECT_TRUE(written.contains(std::string(name))) << name;
}

}  // namespace
}  // namespace memstat::test
