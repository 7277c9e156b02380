// vrxmemstat's command line: what each valid form sets, and a reason for
// each refusal.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "cli/modeRules.h"
#include "cli/optionTable.h"
#include "cli/options.h"
#include "testInstance.h"

namespace memstat::test {
namespace {

// Builds argv as main receives it: the program name first, then the words of line, and a null
// pointer after the last.
ParsedOptions parse(const std::string& line) {
    std::vector<std::string> words = mtrktest::words(line);
    // The name is inserted before any pointer is taken, since inserting later could move the
    // strings the pointers refer to.
    words.insert(words.begin(), "vrxmemstat");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return parseOptions(static_cast<int>(words.size()), argv.data());
}

TEST(MemstatOptions, ListenAddressesDefaultToTheLoopbackAndThePrometheusFormat) {
    const std::tuple<std::string, std::string, uint16_t> cases[] = {
        {"--listen 9471", "127.0.0.1", 9471},   {"--listen :0", "127.0.0.1", 0},
        {"-l 0.0.0.0:65535", "0.0.0.0", 65535}, {"--listen=localhost:80", "localhost", 80},
        {"--listen [::1]:9471", "::1", 9471},   {"--listen [::]:1 -f prometheus -t 5", "::", 1},
    };
    for (const auto& [line, host, port] : cases) {
        const ParsedOptions parsed = parse(line);
        ASSERT_EQ(parsed.error, "") << line;
        ASSERT_EQ(parsed.options.exporter.listen.size(), 1u) << line;
        EXPECT_EQ(parsed.options.exporter.listen[0].host, host) << line;
        EXPECT_EQ(parsed.options.exporter.listen[0].port, port) << line;
        EXPECT_EQ(parsed.options.write.format, Format::Prometheus) << line;
    }
    // The prometheus format alone listens on nothing.
    EXPECT_TRUE(parse("-f prometheus").options.exporter.listen.empty());
}

TEST(MemstatOptions, TheExporterTakesSeveralAddressesAndItsOwnSettings) {
    // --web.listen-address, --listen and -l each add an address, in the order given, so three are
    // kept.
    const ExporterSettings e =
        parse(
            "--web.listen-address :1 --listen [::1]:2 -l 3 --web.telemetry-path /m/x "
            "--web.config.file w.yml --collection-timeout 2.5 --web.max-connections 8 "
            "--web.max-request-head 4096 --web.request-head-timeout 0.5 --log.level debug "
            "--log.format json")
            .options.exporter;
    ASSERT_EQ(e.listen.size(), 3u);
    EXPECT_EQ(e.listen[1].host, "::1");
    EXPECT_EQ(e.listen[2].port, 3);
    EXPECT_EQ(e.telemetryPath, "/m/x");
    EXPECT_EQ(e.webConfigFile, "w.yml");
    // Seconds are taken as decimals and kept in milliseconds: 2.5 is 2500 and 0.5 is 500.
    EXPECT_EQ(e.collectionTimeout.count(), 2500);
    EXPECT_EQ(e.limits.connections, 8u);
    EXPECT_EQ(e.limits.requestHead, 4096u);
    EXPECT_EQ(e.limits.headTimeout.count(), 500);
    EXPECT_EQ(e.logLevel, LogLevel::Debug);
    EXPECT_EQ(e.logFormat, LogFormat::Json);

    // The defaults: /metrics, 30 s to collect, 64 connections, a request head of 16384 bytes
    // within 10 s, and info logging.
    const ExporterSettings defaults = parse("-l 1").options.exporter;
    EXPECT_EQ(defaults.telemetryPath, "/metrics");
    EXPECT_EQ(defaults.collectionTimeout.count(), 30000);
    EXPECT_EQ(defaults.limits.connections, 64u);
    EXPECT_EQ(defaults.limits.requestHead, 16384u);
    EXPECT_EQ(defaults.limits.headTimeout.count(), 10000);
    EXPECT_EQ(defaults.logLevel, LogLevel::Info);
}

TEST(MemstatOptions, ValidCommandLinesSetTheirFields) {
    // No options: one sample as a table, with the private scope among those wanted.
    Options o = parse("").options;
    EXPECT_EQ(o.write.format, Format::Table);
    EXPECT_EQ(o.count, 1u);
    EXPECT_TRUE(o.selection.wants(Scope::Private));

    // -b sets bytes, --interval 0.25 is 250 ms, --scope keeps only the two scopes named, -d
    // repeats into a list, and --application takes one handle.
    o = parse(
            "--format=jsonl -b --interval 0.25 --scope database,private -d A -d B "
            "--application 7 --top 3 --sort high-water --delta --all-pools -o out.json")
            .options;
    EXPECT_EQ(o.write.format, Format::Jsonl);
    EXPECT_TRUE(o.write.bytes && o.write.delta && o.write.top && o.allPools);
    EXPECT_EQ(o.intervalMs, 250u);
    EXPECT_EQ(o.count, kForever) << "an interval alone repeats until interrupted";
    EXPECT_FALSE(o.selection.wants(Scope::Instance) || o.selection.wants(Scope::Application));
    EXPECT_TRUE(o.selection.wants(Scope::Database) && o.selection.wants(Scope::Private));
    EXPECT_EQ(o.selection.databases, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(o.selection.applications, std::vector<uint32_t>{7});
    EXPECT_EQ(o.write.top, 3u);
    EXPECT_EQ(o.write.sort, SortKey::HighWater);
    EXPECT_EQ(o.output, "out.json");
    EXPECT_TRUE(o.write.fileEverySample);

    // A count alone takes its samples 1000 ms apart; -i 2 gives 2000 and -i 0.001 gives 1 ms,
    // while 0.0001 is refused below.
    o = parse("-f csv -c 3").options;
    EXPECT_EQ(o.count, 3u);
    EXPECT_EQ(o.intervalMs, 1000u) << "a count alone takes a sample a second";
    EXPECT_EQ(parse("-i 2 -c 2").options.intervalMs, 2000u);
    EXPECT_EQ(parse("-i 0.001").options.intervalMs, 1u);
    // With html, --sort max is taken without --top, and an interval with no count leaves
    // write.samples unbounded; -c 4 sets it to 4.
    o = parse("-f html --sort max -i 5 -o page.html").options;
    EXPECT_EQ(o.write.format, Format::Html);
    EXPECT_EQ(o.write.sort, SortKey::Maximum) << "what the treemap shows, without --top";
    EXPECT_EQ(o.write.samples, kForever) << "each sample rewrites the page";
    EXPECT_EQ(parse("-f html -c 4").options.write.samples, 4u);
    EXPECT_TRUE(parse("--help").options.help);
    EXPECT_TRUE(parse("-V").options.version);

    // --live keeps -d and repeats forever, at 2000 ms unless -i gives another interval.
    o = parse("--live -d SALES").options;
    EXPECT_TRUE(o.live);
    EXPECT_EQ(o.intervalMs, 2000u) << "the live view refreshes every 2 seconds by default";
    EXPECT_EQ(o.count, kForever);
    EXPECT_EQ(o.selection.databases, std::vector<std::string>{"SALES"});
    EXPECT_EQ(parse("--live -i 0.5").options.intervalMs, 500u);
}

TEST(MemstatOptions, InvalidCommandLinesSayWhy) {
    // Each reason is looked for inside the error, so a case may give only the start of a longer
    // message. -bx shows bundled letters read one by one, b taken and x refused; --d is a prefix
    // of two long options and so ambiguous.
    const std::pair<std::string, std::string> cases[] = {
        {"--bogus", "unknown option '--bogus'"},
        {"-x", "unknown option '-x'"},
        {"-bx", "unknown option '-x'"},
        {"--delta=1", "option '--delta' takes no value"},
        {"--help=x", "option '--help' takes no value"},
        {"--d x", "ambiguous option '--d' (--database, --delta)"},
        {"--format", "option '--format' needs a value"},
        {"--format xml", "unknown format 'xml'"},
        {"--count 0", "invalid count '0'"},
        {"--count -1", "invalid count '-1'"},
        {"--count 1x", "invalid count '1x'"},
        {"--count 99999999999999999999", "invalid count"},
        {"--interval 0", "invalid interval '0'"},
        {"--interval 0.0001", "invalid interval"},
        {"--interval 1.", "invalid interval"},
        {"--interval .5", "invalid interval"},
        {"--interval -1", "invalid interval"},
        {"--scope instance,", "unknown scope"},
        {"--scope apps", "unknown scope"},
        {"--application x", "invalid application handle 'x'"},
        {"--application 4294967296", "invalid application handle"},
        {"--top 0", "invalid number for --top '0'"},
        {"--sort max", "--sort ranks the owners that --top keeps"},
        {"--top 2 --sort biggest", "unknown sort 'biggest'"},
        {"--output=", "--output needs a file name"},
        {"stray", "unexpected argument 'stray'"},
        {"--listen 65536", "invalid listen address '65536'"},
        {"--listen ::1:80", "invalid listen address"},
        {"--listen []:80", "invalid listen address"},
        {"--listen [::1]", "invalid listen address"},
        {"--listen [::1]80", "invalid listen address"},
        {"--listen host:", "invalid listen address"},
        {"--listen host:x", "invalid listen address"},
        {"--listen :1 -f json", "--listen serves the prometheus format only"},
        {"--listen :1 --all-pools", "--all-pools cannot be used with --listen"},
        {"--listen :1 -i 5", "--interval does not go with --listen"},
        {"--listen :1 -c 2", "--count does not go with --listen"},
        {"--listen :1 -o m.prom", "--output does not go with --listen"},
        {"--listen :1 -D", "--delta does not go with --listen"},
        {"-f prometheus -D", "--delta does not go with the prometheus format"},
        {"-f html -D -c 2", "--delta does not go with the html format"},
        {"-f html -i 1", "the html format writes its page after the last sample"},
        {"--live -A", "--all-pools cannot be used with --live"},
        {"--live -f table", "--format does not go with --live"},
        {"--live -c 3", "--count does not go with --live"},
        {"--live -o f", "--output does not go with --live"},
        {"--live --listen 9471", "--listen does not go with --live"},
        {"--live -l 9471", "--web.listen-address does not go with --live"},
        {"--live --log.level info", "--log.level goes with --web.listen-address only"},
        {"--web.config.file w.yml", "--web.config.file goes with --web.listen-address only"},
        {"-f prometheus --collection-timeout 1", "--collection-timeout goes with"},
        {"-l 1 --web.telemetry-path metrics", "invalid telemetry path 'metrics'"},
        {"-l 1 --web.telemetry-path /a\x7f", "invalid telemetry path"},
        {"-l 1 --web.config.file=", "--web.config.file needs a file name"},
        {"-l 1 --log.level verbose", "unknown log level 'verbose' (debug, info, warn, error)"},
        {"-l 1 --log.format text", "unknown log format 'text' (logfmt or json)"},
        {"-l 1 --collection-timeout 0", "invalid timeout '0'"},
        {"-l 1 --collection-timeout 3601", "invalid timeout"},
        {"-l 1 --web.request-head-timeout x", "invalid timeout 'x'"},
        {"-l 1 --web.max-connections 0", "invalid number of connections '0' (1 to 4096)"},
        {"-l 1 --web.max-connections 5000", "invalid number of connections"},
        {"-l 1 --web.max-request-head 100", "invalid request head size '100'"},
        {"--live -D", "--delta does not go with --live"},
        {"--live -t 5", "--top does not go with --live"},
        {"--live --sort max", "--sort does not go with --live"},
        {"--live -b", "--bytes does not go with --live"},
        {"--live=1", "option '--live' takes no value"},
    };
    // parse runs a second time only to print the whole error when the reason is missing.
    for (const auto& [line, reason] : cases)
        EXPECT_NE(parse(line).error.find(reason), std::string::npos)
            << line << ": " << parse(line).error;
}

TEST(MemstatOptions, LabelsGoWithTheFormatsThatCarryThemAndTheExporter) {
    for (const std::string line :
         {"-f json", "-f jsonl", "-f csv -D -c 2", "-f prometheus -t 3", "-l :1", "--listen 1"}) {
        // --label=site=b=c splits at its first =, so the name is site and the value b=c; labels
        // keep the order given.
        const ParsedOptions parsed = parse(line + " --label engine_instance=a --label=site=b=c");
        ASSERT_EQ(parsed.error, "") << line;
        const auto labels = parsed.options.write.labels.labels();
        ASSERT_EQ(labels.size(), 2u) << line;
        EXPECT_EQ(labels[0].name + "=" + labels[0].value, "engine_instance=a") << line;
        EXPECT_EQ(labels[1].name + "=" + labels[1].value, "site=b=c") << line;
    }
    EXPECT_TRUE(parse("-f json").options.write.labels.empty());
    // The ending shared by the refusals of the table and html formats.
    const std::string refused =
        " format, which has no labels; it goes with json, jsonl, csv, prometheus and "
        "--web.listen-address";
    // Here the error must begin with the reason; table is the format when none is given; job and
    // pool are refused as reserved names, and a name given twice is refused at its second use.
    const std::pair<std::string, std::string> cases[] = {
        {"--label a=b", "--label does not go with the table" + refused},
        {"-f table --label a=b", "--label does not go with the table" + refused},
        {"-f html -c 1 --label a=b", "--label does not go with the html" + refused},
        {"--live --label a=b", "--label does not go with --live"},
        {"-f json --label a", "invalid label 'a' (NAME=VALUE)"},
        {"-f json --label", "option '--label' needs a value"},
        {"-l 1 --label job=x", "invalid label 'job=x': 'job' is reserved"},
        {"-f csv --label a=1 --label a=2", "invalid label 'a=2': 'a' is given twice"},
        {"-f prometheus --label pool=x", "invalid label 'pool=x': 'pool' is reserved"},
    };
    for (const auto& [line, reason] : cases)
        EXPECT_TRUE(parse(line).error.starts_with(reason)) << line << ": " << parse(line).error;
}

// The getopt_long tables are built from the option table: each option is
// taken by its long name and its letter, with its value where it names one.
TEST(MemstatOptions, EveryOptionOfTheTableIsTakenInBothSpellings) {
    // Each row is tried by its long name and, where it has one, by its letter.
    for (const OptionRow& entry : optionTable()) {
        std::vector<std::string> spellings = {"--" + std::string(entry.name)};
        if (entry.letter != 0)
            spellings.push_back(std::string("-") + entry.letter);
        // No value for an option without an argument, the first listed value where the row lists
        // some, and 1 otherwise.
        const std::string value = entry.argument.empty() ? ""
                                  : entry.values.empty() ? " 1"
                                                         : " " + std::string(entry.values[0]);
        for (const std::string& spelling : spellings) {
            const std::string error = parse(spelling + value).error;
            // Only errors showing that the option itself was misread fail the test; a value or a
            // mode rule may still be refused, since each option is given alone.
            for (const char* misread : {"unknown option", "ambiguous option", "needs a value",
                                        "takes no value", "unexpected argument"})
                EXPECT_EQ(error.find(misread), std::string::npos)
                    << spelling << value << ": " << error;
        }
    }
}

// A rule that names no option of the table would never refuse anything.
TEST(MemstatOptions, EveryModeRuleNamesAnOptionOfTheTable) {
    // Each rule's option is looked up by name in the table.
    for (const ModeRule& rule : modeRules())
        EXPECT_TRUE(optionIndex(rule.option)) << rule.option;
}

}  // namespace
}  // namespace memstat::test
