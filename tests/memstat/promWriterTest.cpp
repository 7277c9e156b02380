// The Prometheus writer: label values escaped as the text format wants them,
// application pools summed per database, the largest applications in families
// of their own, every sample under a family that HELP and TYPE declare, and
// the same aggregation in OpenMetrics for the exporter.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "cli/formats.h"
#include "expositionCheck.h"
#include "output/metricFamily.h"
#include "output/textOut.h"
#include "recordingSink.h"

namespace memstat::test {
namespace {

// Backslash, double quote and line feed get a backslash, while tab and carriage return pass
// through. Valid multi-byte UTF-8 is kept. A byte that is not valid UTF-8 becomes a backslash, an
// x and two lowercase hex digits, and that backslash is itself escaped. So "\xFF" comes out the
// same as the four typed characters backslash, x, f, f. The surrogate's three bytes are not valid
// UTF-8, and each becomes hex.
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
        // A fresh string per case, since appendLabelValue appends to whatever it is given.
        std::string out;
        appendLabelValue(out, text);
        EXPECT_EQ(out, escaped) << text;
    }
}

// makeOwner sets only current sizes. A family whose size is unset gets no sample line, so only
// owners passed through here have max and high-water lines.
Owner withSizes(Owner owner, size_t pool, Size maximum, Size highWater) {
    owner.pools[pool].sizes.maximum = maximum;
    owner.pools[pool].sizes.highWater = highWater;
    return owner;
}

// One sample with names to escape, summed applications and pools alike.
void feedSample(SampleSink& writer) {
    writer.beginSample({});
    writer.beginScope(Scope::Instance);
    // Instance pool 10 (monh): current 5, maximum 9, high water 7.
    writer.owner(withSizes(makeOwner(Scope::Instance, 0, {{10, 5}}, ""), 0, 9, 7));
    writer.endScope(Scope::Instance);
    writer.beginScope(Scope::Database);
    // The database name holds a quote, a line feed and a non-UTF-8 byte, and the buffer pool name
    // below ends in a backslash, so both exercise label escaping. Pool 5 has no current size.
    Owner database = makeOwner(Scope::Database, 0, {{3, 8}, {5, std::nullopt}}, "A\"\n\xFF");
    database.pools[0].bufferPool = "DATA\\";
    writer.owner(database);
    writer.endScope(Scope::Database);
    writer.beginScope(Scope::Application);
    // Applications 17 and 19 share database S: their apph pools sum to 3+4=7 current, 100+100=200
    // maximum and 4+6=10 high water. Application 18 alone makes up T.
    writer.owner(withSizes(makeOwner(Scope::Application, 17, {{2, 3}}, "S"), 0, 100, 4));
    writer.owner(makeOwner(Scope::Application, 18, {{2, 40}, {15, 1}}, "T"));
    writer.owner(withSizes(makeOwner(Scope::Application, 19, {{2, 4}}, "S"), 0, 100, 6));
    writer.endScope(Scope::Application);
    writer.beginScope(Scope::Private);
    // The two pools with id 45 sum into one series: 1+2=3.
    writer.owner(makeOwner(Scope::Private, 7, {{45, 1}, {45, 2}}, ""));
    writer.endScope(Scope::Private);
    writer.endSample();
}

// One sample through the writer: its exposition.
std::string expose(std::optional<size_t> top) {
    // kInMemory keeps what is written, for out.text() to return.
    TextOut out(TextOut::kInMemory);
    PoolNames names;
    // With no top, no per-application family is written.
    const auto writer = makeWriter({.format = Format::Prometheus, .top = top}, out, names);
    feedSample(*writer);
    return out.text();
}

// The sample lines, without the HELP and TYPE lines; checks that each one
// belongs to a family declared before it.
std::string samplesOf(const std::string& exposition) {
    // Each line is split into words: "#" opens a metadata line, and any other first word is a
    // sample.
    std::istringstream lines(exposition);
    std::set<std::string> helped, typed;
    std::string samples;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, keyword, name;
        words >> first;
        // For "# HELP NAME ..." or "# TYPE NAME ...", NAME is recorded; every TYPE in these tests
        // must be gauge.
        if (first == "#") {
            words >> keyword >> name;
            (keyword == "HELP" ? helped : typed).insert(name);
            if (keyword == "TYPE") {
                EXPECT_TRUE(line.ends_with(" gauge")) << line;
            }
            continue;
        }
        // The family name is the first word up to '{', or all of it when the sample has no labels.
        name = first.substr(0, first.find('{'));
        // Both sets only grow, so a sample before its family's HELP and TYPE fails here.
        EXPECT_TRUE(helped.contains(name) && typed.contains(name)) << line;
        samples += line + "\n";
    }
    return samples;
}

// The expected lines come family by family: current, max, high water, application counts, pool
// info. Within a family the scopes appear in the order fed. dbh (id 5) has no current line, yet
// pool_info lists it, since that family holds every pool id fed, one per id, in rising id order.
// Only monh and S's apph carry max and high water, since only those were set.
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

// top 2 ranks applications by their total current size: 18 has 40+1=41, 19 has 4 and 17 has 3. So
// 17 gets no family of its own.
TEST(PrometheusWriter, TheLargestApplicationsGetFamiliesOfTheirOwnBesideTheSums) {
    const std::string all = samplesOf(expose(std::nullopt));
    const std::string top = samplesOf(expose(2));
    // Without top, no per-application family appears at all.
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
    // 18 has no maximum or high water set, so only its current lines appear; 19 has all three.
    EXPECT_NE(top.find(own), std::string::npos) << top;
    EXPECT_EQ(top.find("application=\"17\""), std::string::npos);
    // The sum for S is still 3+4, with 17 counted although it is outside the top.
    EXPECT_NE(top.find("{scope=\"application\",database=\"S\",pool=\"apph\"} 7\n"),
              std::string::npos)
        << "the sums still count every application";
}

// One writer lives across both samples, as it would in a program that samples repeatedly.
TEST(PrometheusWriter, EachSampleStandsAlone) {
    TextOut out(TextOut::kInMemory);
    PoolNames names;
    const auto writer = makeWriter({.format = Format::Prometheus, .top = 1}, out, names);
    for (int sample = 0; sample < 2; ++sample) {
        // Dropping the first sample's text leaves only the second's, so anything the writer kept
        // from the first would show up in the second's numbers.
        out.reset(TextOut::kInMemory);
        writer->beginSample({});
        writer->beginScope(Scope::Application);
        // Pool 2 holds 1 byte in the first sample and 2 in the second.
        writer->owner(makeOwner(Scope::Application, 17, {{2, sample + 1}}, "S"));
        writer->endScope(Scope::Application);
        writer->endSample();
    }
    const std::string samples = samplesOf(out.text());
    // Neither the sums nor the count nor the largest carry the first sample.
    EXPECT_NE(samples.find("{scope=\"application\",database=\"S\",pool=\"apph\"} 2\n"),
              std::string::npos)
        << samples;
    // A count carried over from the first sample would read 2, and a carried-over sum 3.
    EXPECT_NE(samples.find("vrx_memory_database_applications{database=\"S\"} 1\n"),
              std::string::npos)
        << samples;
    EXPECT_NE(samples.find("application=\"17\",pool=\"apph\"} 2\n"), std::string::npos) << samples;
}

TEST(ExporterMetrics, SayWhetherTheCollectionWorkedAndHowLongItTook) {
    TextOut out(TextOut::kInMemory);
    // No constant labels, a failed collection and 0.25 seconds. So up reads 0, and the duration is
    // written with six decimals.
    writeExporterMetrics(out, Dialect::Text, {}, false, 0.25);
    EXPECT_EQ(samplesOf(out.text()),
              "vrx_memstat_up 0\nvrx_memstat_collect_duration_seconds 0.250000\n");
}

// Everything but the metadata lines and "# EOF": the samples, which both
// dialects write alike.
std::string samplesOnly(const std::string& exposition) {
    // Lines starting with "#" are dropped: HELP, TYPE, UNIT and "# EOF". Two dialects can then be
    // compared by their samples alone.
    std::istringstream lines(exposition);
    std::string samples;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("#"))
            samples += line + "\n";
    }
    return samples;
}

// The two renderings of one sample by one exposition writer.
struct BothDialects {
    std::string text, openMetrics;
};

BothDialects exposeBoth(std::optional<size_t> top, const ConstantLabels& labels = {}) {
    TextOut text(TextOut::kInMemory), openMetrics(TextOut::kInMemory);
    PoolNames names;
    // One writer renders into both outputs. The tests append "# EOF" to the OpenMetrics text
    // themselves before checking it.
    const auto writer = makeExpositionWriter(
        {.format = Format::Prometheus, .top = top, .labels = labels}, text, openMetrics, names);
    feedSample(*writer);
    return {text.text(), openMetrics.text()};
}

ConstantLabels labelsOf(std::initializer_list<const char*> arguments) {
    ConstantLabels labels;
    // add returns an error message, and an empty one means the argument was accepted.
    for (const char* argument : arguments)
        EXPECT_EQ(labels.add(argument), "") << argument;
    return labels;
}

// The exposition with `prefix` taken out of every sample line that begins
// its label set with it; a line that does not is left as it is.
std::string withoutConstantLabels(const std::string& exposition, const std::string& prefix) {
    // With prefix P, `m{P,scope="i"} 5` becomes `m{scope="i"} 5`, and `m{P} 1` becomes `m 1`.
    std::istringstream lines(exposition);
    std::string rest;
    for (std::string line; std::getline(lines, line);) {
        const size_t brace = line.find('{');
        if (!line.starts_with("#") && brace != std::string::npos &&
            line.compare(brace + 1, prefix.size(), prefix) == 0) {
            // Index of the character right after the prefix. If it is neither ',' nor '}', the
            // prefix only matched the start of a longer label, and the line stays as it is.
            const size_t after = brace + 1 + prefix.size();
            // The series' own labels follow after a comma; none: the braces go.
            line = line[after] == ','   ? line.substr(0, brace + 1) + line.substr(after + 1)
                   : line[after] == '}' ? line.substr(0, brace) + line.substr(after + 1)
                                        : line;
        }
        rest += line + "\n";
    }
    return rest;
}

// Whether every sample line begins its label set with `prefix`.
bool everySampleCarries(const std::string& exposition, const std::string& prefix) {
    std::istringstream lines(exposition);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#"))
            continue;
        const size_t brace = line.find('{');
        // A sample without labels, or one whose labels start with anything else, fails at once and
        // names the line.
        if (brace == std::string::npos || line.compare(brace + 1, prefix.size(), prefix) != 0) {
            ADD_FAILURE() << "without the constant labels: " << line;
            return false;
        }
        // The prefix must end where a label ends, not partway through a value.
        const char after = line[brace + 1 + prefix.size()];
        if (after != ',' && after != '}') {
            ADD_FAILURE() << "the constant labels run on: " << line;
            return false;
        }
    }
    return true;
}

// Text writes HELP then TYPE, declares an info as a gauge and keeps the sample name whole.
// OpenMetrics writes TYPE, then UNIT when the family has a unit, then HELP, and names the family
// without a counter's "_total" or an info's "_info".
TEST(MetricFamilyHead, EachDialectDeclaresTheFamilyAsItNamesIt) {
    const MetricFamily gauge = {.sample = "vrx_x_bytes", .help = "Size.", .unit = "bytes"};
    const MetricFamily counter = {
        .sample = "vrx_runs_total", .type = MetricType::Counter, .help = "Runs."};
    const MetricFamily info = {
        .sample = "vrx_pool_info", .type = MetricType::Info, .help = "Names."};
    // The help holds a quote, a backslash and a line feed.
    const MetricFamily escaped = {.sample = "vrx_e", .help = "a \"b\" c\\d\ne"};
    const struct {
        MetricFamily family;
        Dialect dialect;
        std::string head;
    } cases[] = {
        {gauge, Dialect::Text, "# HELP vrx_x_bytes Size.\n# TYPE vrx_x_bytes gauge\n"},
        {gauge, Dialect::OpenMetrics,
         "# TYPE vrx_x_bytes gauge\n# UNIT vrx_x_bytes bytes\n# HELP vrx_x_bytes Size.\n"},
        {counter, Dialect::Text, "# HELP vrx_runs_total Runs.\n# TYPE vrx_runs_total counter\n"},
        {counter, Dialect::OpenMetrics, "# TYPE vrx_runs counter\n# HELP vrx_runs Runs.\n"},
        {info, Dialect::Text, "# HELP vrx_pool_info Names.\n# TYPE vrx_pool_info gauge\n"},
        {info, Dialect::OpenMetrics, "# TYPE vrx_pool info\n# HELP vrx_pool Names.\n"},
        // The text format leaves a quote as it is; OpenMetrics escapes it.
        {escaped, Dialect::Text, "# HELP vrx_e a \"b\" c\\\\d\\ne\n# TYPE vrx_e gauge\n"},
        {escaped, Dialect::OpenMetrics,
         "# TYPE vrx_e gauge\n# HELP vrx_e a \\\"b\\\" c\\\\d\\ne\n"},
    };
    for (const auto& [family, dialect, head] : cases) {
        TextOut out(TextOut::kInMemory);
        writeFamilyHead(out, dialect, family);
        EXPECT_EQ(out.text(), head);
    }
    // Closing an exposition writes nothing in the text dialect and a "# EOF" line in OpenMetrics.
    TextOut text(TextOut::kInMemory), openMetrics(TextOut::kInMemory);
    writeExpositionEnd(text, Dialect::Text);
    writeExpositionEnd(openMetrics, Dialect::OpenMetrics);
    EXPECT_EQ(text.text(), "");
    EXPECT_EQ(openMetrics.text(), "# EOF\n");
}

TEST(ExpositionWriter, RendersOneAggregationInBothDialects) {
    // Once without per-application families and once with the largest two.
    for (const std::optional<size_t> top : {std::optional<size_t>(), std::optional<size_t>(2)}) {
        const BothDialects both = exposeBoth(top);
        // The text is what the prometheus format writes elsewhere.
        EXPECT_EQ(both.text, expose(top));
        EXPECT_EQ(expositionError(both.text, false), "");
        // The second argument true checks by the OpenMetrics rules, which require the closing "#
        // EOF".
        EXPECT_EQ(expositionError(both.openMetrics + "# EOF\n", true), "") << both.openMetrics;
        EXPECT_EQ(samplesOnly(both.openMetrics), samplesOnly(both.text));
        // This keeps the equality above from passing on two empty outputs.
        EXPECT_NE(samplesOnly(both.text), "");
    }
}

TEST(ExpositionWriter, OpenMetricsDeclaresInfosUnitsAndEscapesQuotesInHelp) {
    const BothDialects both = exposeBoth(2);
    // Each fragment must occur verbatim in the OpenMetrics output. The info family is declared as
    // vrx_memory_pool, the gauges carry their bytes unit, quotes in HELP are escaped, and label
    // values come out as in the text dialect.
    for (const std::string_view line : {
             "# TYPE vrx_memory_pool info\n# HELP vrx_memory_pool The engine's name and "
             "description of a pool id.\n",
             "# TYPE vrx_memory_pool_current_bytes gauge\n"
             "# UNIT vrx_memory_pool_current_bytes bytes\n"
             "# HELP vrx_memory_pool_current_bytes Current size of an engine memory pool, in "
             "bytes; "
             "scope=\\\"application\\\" sums the pool over the database's applications.\n",
             "# TYPE vrx_memory_application_pool_high_water_bytes gauge\n",
             "# TYPE vrx_memory_database_applications gauge\n"
             "# HELP vrx_memory_database_applications ",
             // A label value is escaped alike in both.
             "{scope=\"database\",database=\"A\\\"\\n\\\\xff\",pool=\"bph\","
             "buffer_pool=\"DATA\\\\\"} 8\n",
         }) {
        EXPECT_NE(both.openMetrics.find(line), std::string::npos) << line;
    }
    // OpenMetrics never declares the family under its "_info" sample name.
    EXPECT_EQ(both.openMetrics.find("# TYPE vrx_memory_pool_info"), std::string::npos);
    // The text format's metadata is what it was.
    EXPECT_NE(both.text.find("# HELP vrx_memory_pool_info The engine's name and description of "
                             "a pool id.\n# TYPE vrx_memory_pool_info gauge\n"),
              std::string::npos);
    EXPECT_NE(both.text.find("# HELP vrx_memory_pool_current_bytes Current size of an engine "
                             "memory pool, in bytes; scope=\"application\" sums the pool over the "
                             "database's applications.\n"
                             "# TYPE vrx_memory_pool_current_bytes gauge\n"),
              std::string::npos);
    // The text dialect writes no UNIT line.
    EXPECT_EQ(both.text.find("# UNIT"), std::string::npos);
}

TEST(ExporterMetrics, InOpenMetricsTheDurationHasItsUnit) {
    TextOut out(TextOut::kInMemory);
    // Success with 1.5 seconds: up reads 1, and the duration 1.500000. Closing the exposition adds
    // the "# EOF" the check requires.
    writeExporterMetrics(out, Dialect::OpenMetrics, {}, true, 1.5);
    writeExpositionEnd(out, Dialect::OpenMetrics);
    EXPECT_EQ(expositionError(out.text(), true), "") << out.text();
    EXPECT_NE(out.text().find("# TYPE vrx_memstat_collect_duration_seconds gauge\n"
                              "# UNIT vrx_memstat_collect_duration_seconds seconds\n"),
              std::string::npos);
    EXPECT_EQ(samplesOnly(out.text()),
              "vrx_memstat_up 1\nvrx_memstat_collect_duration_seconds 1.500000\n");
}

TEST(ExpositionWriter, ConstantLabelsComeFirstOnEverySampleLineOfBothDialects) {
    const ConstantLabels labels = labelsOf({"engine_instance=prod1", "site=a\"b\\c"});
    // The labels come in the order added, with the value a"b\c escaped to a\"b\\c as any label
    // value is.
    const std::string prefix = "engine_instance=\"prod1\",site=\"a\\\"b\\\\c\"";
    for (const std::optional<size_t> top : {std::optional<size_t>(), std::optional<size_t>(2)}) {
        const BothDialects plain = exposeBoth(top);
        const BothDialects labelled = exposeBoth(top, labels);
        // The labelled output must still pass both dialects' checks.
        EXPECT_EQ(expositionError(labelled.text, false), "") << labelled.text;
        EXPECT_EQ(expositionError(labelled.openMetrics + "# EOF\n", true), "");
        EXPECT_TRUE(everySampleCarries(labelled.text, prefix));
        EXPECT_TRUE(everySampleCarries(labelled.openMetrics, prefix));
        // Nothing else changes: the same series, values and metadata.
        EXPECT_EQ(withoutConstantLabels(labelled.text, prefix), plain.text);
        EXPECT_EQ(withoutConstantLabels(labelled.openMetrics, prefix), plain.openMetrics);
    }
    const std::string text = exposeBoth(2, labels).text;
    // Spot checks with top 2, one line per kind of family, each with the constant labels ahead of
    // its own.
    for (const std::string& line : {
             "vrx_memory_pool_current_bytes{" + prefix + ",scope=\"instance\",pool=\"monh\"} 5\n",
             "vrx_memory_database_applications{" + prefix + ",database=\"S\"} 2\n",
             "vrx_memory_application_pool_current_bytes{" + prefix +
                 ",database=\"T\",application=\"18\",pool=\"apph\"} 40\n",
             "vrx_memory_pool_info{" + prefix +
                 ",pool=\"monh\",id=\"10\",description=\"Database Monitor Heap\"} 1\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST(ExporterMetrics, CarryTheConstantLabelsToo) {
    const ConstantLabels labels = labelsOf({"engine_instance=a", "site=x"});
    for (const Dialect dialect : {Dialect::Text, Dialect::OpenMetrics}) {
        TextOut out(TextOut::kInMemory);
        // These metrics have no labels of their own, so their braces hold only the constant
        // labels.
        writeExporterMetrics(out, dialect, labels, false, 0.25);
        EXPECT_EQ(samplesOnly(out.text()),
                  "vrx_memstat_up{engine_instance=\"a\",site=\"x\"} 0\n"
                  "vrx_memstat_collect_duration_seconds{engine_instance=\"a\",site=\"x\"} "
                  "0.250000\n");
    }
}

// The checks above are worth only what expositionError refuses.
TEST(ExpositionCheck, RefusesWhatEachDialectRefuses) {
    // The smallest valid text exposition: one typed gauge family and one sample.
    const std::string gauge = "# TYPE a gauge\na 1\n";
    const struct {
        std::string exposition;
        bool openMetrics;
        // Only the start of the message is compared, so the cases do not depend on the details
        // after it.
        std::string error;  // the start of the error; "" when valid
    } cases[] = {
        {gauge, false, ""},
        {gauge + "# EOF\n", true, ""},
        {gauge, true, "the exposition does not end with # EOF"},
        {"# TYPE a gauge\na 1", false, "the exposition does not end"},
        {"# TYPE c counter\nc 1\n# EOF\n", true, "a sample not named"},
        {"# TYPE c_total counter\nc_total 1\n", false, ""},
        {"# TYPE i info\ni_info{v=\"1\"} 1\n# EOF\n", true, ""},
        {"# TYPE i_info info\ni_info 1\n", false, "an unknown type"},
        {"# TYPE a gauge\n# HELP a say \"hi\"\na 1\n# EOF\n", true, "HELP escaped wrongly"},
        {"# HELP a say \"hi\"\n# TYPE a gauge\na 1\n", false, ""},
        {"# TYPE a gauge\n# UNIT a bytes\na 1\n# EOF\n", true, "the unit is not"},
        {"# TYPE a gauge\na{l=\"x\\y\"} 1\n", false, "no sample"},
        {"# TYPE a gauge\na{l=\"x\"y\"} 1\n", false, "no sample"},
        {"# TYPE a gauge\na one\n", false, "no sample"},
        {"a 1\n", false, "a sample of no typed family"},
        {"# TYPE a gauge\na 1\n# HELP a late\n", false, "metadata after"},
        {"# TYPE a gauge\n# TYPE b gauge\nb 1\n# TYPE a gauge\n", false, "the family comes twice"},
        {"# TYPE a gauge\nb 1\n", false, "a sample not named"},
        {"# a comment\n# TYPE a gauge\na 1\n", false, "a comment"},
    };
    for (const auto& [exposition, openMetrics, error] : cases) {
        const std::string found = expositionError(exposition, openMetrics);
        // An empty expected error means the exposition must pass.
        if (error.empty())
            EXPECT_EQ(found, "") << exposition;
        else
            EXPECT_TRUE(found.starts_with(error)) << exposition << " -> " << found;
    }
}

}  // namespace
}  // namespace memstat::test
