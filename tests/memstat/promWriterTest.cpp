// The Prometheus writer: label values escaped as the text format wants them,
// application pools summed per database, the largest applications in families
// of their own, and every sample under a family that HELP and TYPE declare.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "cli/formats.h"
#include "output/textOut.h"
#include "recordingSink.h"

namespace memstat::test {
namespace {

TEST(LabelValue, EscapesBackslashQuoteAndLineFeedAndWritesBytesThatAreNoUtf8AsHex) {
    const std::pair<std::string, std::string> cases[] = {
        {"SAMPLE", "SAMPLE"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"two\nlines", "two\\nlines"},
        {"tab\tcr\r", "tab\tcr\r"},  // the format leaves them as they are
        {"M\xC3\xBCnchen \xF0\x9F\x98\x80", "M\xC3\xBCnchen \xF0\x9F\x98\x80"},
        {"\xFF", "\\\\xff"},
        {"\xED\xA0\x80", "\\\\xed\\\\xa0\\\\x80"},  // a surrogate
        {"\\xff", "\\\\xff"},                       // the same text, as JSON writes it too
    };
    for (const auto& [text, escaped] : cases) {
        std::string out;
        appendLabelValue(out, text);
        EXPECT_EQ(out, escaped) << text;
    }
}

Owner withSizes(Owner owner, size_t pool, Size maximum, Size highWater) {
    owner.pools[pool].sizes.maximum = maximum;
    owner.pools[pool].sizes.highWater = highWater;
    return owner;
}

// One sample through the writer: its exposition.
std::string expose(std::optional<size_t> top) {
    TextOut out(TextOut::kInMemory);
    PoolNames names;
    const auto writer = makeWriter({.format = Format::Prometheus, .top = top}, out, names);
    writer->beginSample({});
    writer->beginScope(Scope::Instance);
    writer->owner(withSizes(makeOwner(Scope::Instance, 0, {{10, 5}}, ""), 0, 9, 7));
    writer->endScope(Scope::Instance);
    writer->beginScope(Scope::Database);
    Owner database = makeOwner(Scope::Database, 0, {{3, 8}, {5, std::nullopt}}, "A\"\n\xFF");
    database.pools[0].bufferPool = "DATA\\";
    writer->owner(database);
    writer->endScope(Scope::Database);
    writer->beginScope(Scope::Application);
    writer->owner(withSizes(makeOwner(Scope::Application, 17, {{2, 3}}, "S"), 0, 100, 4));
    writer->owner(makeOwner(Scope::Application, 18, {{2, 40}, {15, 1}}, "T"));
    writer->owner(withSizes(makeOwner(Scope::Application, 19, {{2, 4}}, "S"), 0, 100, 6));
    writer->endScope(Scope::Application);
    writer->beginScope(Scope::Private);
    writer->owner(makeOwner(Scope::Private, 7, {{45, 1}, {45, 2}}, ""));
    writer->endScope(Scope::Private);
    writer->endSample();
    return out.text();
}

// The sample lines, without the HELP and TYPE lines; checks that each one
// belongs to a family declared before it.
std::string samplesOf(const std::string& exposition) {
    std::istringstream lines(exposition);
    std::set<std::string> helped, typed;
    std::string samples;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, keyword, name;
        words >> first;
        if (first == "#") {
            words >> keyword >> name;
            (keyword == "HELP" ? helped : typed).insert(name);
            if (keyword == "TYPE") {
                EXPECT_TRUE(line.ends_with(" gauge")) << line;
            }
            continue;
        }
        name = first.substr(0, first.find('{'));
        EXPECT_TRUE(helped.contains(name) && typed.contains(name)) << line;
        samples += line + "\n";
    }
    return samples;
}

TEST(PrometheusWriter, SumsApplicationPoolsPerDatabaseAndCountsTheApplications) {
    EXPECT_EQ(
        samplesOf(expose(std::nullopt)),
        "vrx_memory_pool_current_bytes{scope=\"instance\",pool=\"monh\"} 5\n"
        "vrx_memory_pool_current_bytes{scope=\"database\",database=\"A\\\"\\n\\\\xff\","
        "pool=\"bph\",buffer_pool=\"DATA\\\\\"} 8\n"
        "vrx_memory_pool_current_bytes{scope=\"application\",database=\"S\",pool=\"apph\"} 7\n"
        "vrx_memory_pool_current_bytes{scope=\"application\",database=\"T\",pool=\"apph\"} 40\n"
        "vrx_memory_pool_current_bytes{scope=\"application\",database=\"T\",pool=\"sorth\"} 1\n"
        "vrx_memory_pool_current_bytes{scope=\"private\",section=\"7\",pool=\"private\"} 3\n"
        "vrx_memory_pool_max_bytes{scope=\"instance\",pool=\"monh\"} 9\n"
        "vrx_memory_pool_max_bytes{scope=\"application\",database=\"S\",pool=\"apph\"} 200\n"
        "vrx_memory_pool_high_water_bytes{scope=\"instance\",pool=\"monh\"} 7\n"
        "vrx_memory_pool_high_water_bytes{scope=\"application\",database=\"S\",pool=\"apph\"} "
        "10\n"
        "vrx_memory_database_applications{database=\"S\"} 2\n"
        "vrx_memory_database_applications{database=\"T\"} 1\n"
        "vrx_memory_pool_info{pool=\"apph\",id=\"2\",description=\"Application Heap\"} 1\n"
        "vrx_memory_pool_info{pool=\"bph\",id=\"3\",description=\"Buffer Pool Heap\"} 1\n"
        "vrx_memory_pool_info{pool=\"dbh\",id=\"5\",description=\"Database Heap\"} 1\n"
        "vrx_memory_pool_info{pool=\"monh\",id=\"10\",description=\"Database Monitor Heap\"} 1\n"
        "vrx_memory_pool_info{pool=\"sorth\",id=\"15\",description=\"Sort Heap\"} 1\n"
        "vrx_memory_pool_info{pool=\"private\",id=\"45\",description=\"Private Heap\"} 1\n");
}

TEST(PrometheusWriter, TheLargestApplicationsGetFamiliesOfTheirOwnBesideTheSums) {
    const std::string all = samplesOf(expose(std::nullopt));
    const std::string top = samplesOf(expose(2));
    EXPECT_EQ(all.find("vrx_memory_application_pool"), std::string::npos);
    // 18 (41 bytes) and 19 (4), largest first; 17 (3) is only in S's sum.
    const std::string own =
        "vrx_memory_application_pool_current_bytes{database=\"T\",application=\"18\","
        "pool=\"apph\"} 40\n"
        "vrx_memory_application_pool_current_bytes{database=\"T\",application=\"18\","
        "pool=\"sorth\"} 1\n"
        "vrx_memory_application_pool_current_bytes{database=\"S\",application=\"19\","
        "pool=\"apph\"} 4\n"
        "vrx_memory_application_pool_max_bytes{database=\"S\",application=\"19\","
        "pool=\"apph\"} 100\n"
        "vrx_memory_application_pool_high_water_bytes{database=\"S\",application=\"19\","
        "pool=\"apph\"} 6\n";
    EXPECT_NE(top.find(own), std::string::npos) << top;
    EXPECT_EQ(top.find("application=\"17\""), std::string::npos);
    EXPECT_NE(top.find("{scope=\"application\",database=\"S\",pool=\"apph\"} 7\n"),
              std::string::npos)
        << "the sums still count every application";
}

TEST(PrometheusWriter, EachSampleStandsAlone) {
    TextOut out(TextOut::kInMemory);
    PoolNames names;
    const auto writer = makeWriter({.format = Format::Prometheus, .top = 1}, out, names);
    for (int sample = 0; sample < 2; ++sample) {
        out.reset(TextOut::kInMemory);
        writer->beginSample({});
        writer->beginScope(Scope::Application);
        writer->owner(makeOwner(Scope::Application, 17, {{2, sample + 1}}, "S"));
        writer->endScope(Scope::Application);
        writer->endSample();
    }
    const std::string samples = samplesOf(out.text());
    // Neither the sums nor the count nor the largest carry the first sample.
    EXPECT_NE(samples.find("{scope=\"application\",database=\"S\",pool=\"apph\"} 2\n"),
              std::string::npos)
        << samples;
    EXPECT_NE(samples.find("vrx_memory_database_applications{database=\"S\"} 1\n"),
              std::string::npos)
        << samples;
    EXPECT_NE(samples.find("application=\"17\",pool=\"apph\"} 2\n"), std::string::npos) << samples;
}

TEST(ExporterMetrics, SayWhetherTheCollectionWorkedAndHowLongItTook) {
    TextOut out(TextOut::kInMemory);
    writeExporterMetrics(out, false, 0.25);
    EXPECT_EQ(samplesOf(out.text()),
              "vrx_memstat_up 0\nvrx_memstat_collect_duration_seconds 0.250000\n");
}

}  // namespace
}  // namespace memstat::test
