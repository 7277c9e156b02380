#include "cli/options.h"

#include <getopt.h>

#include <vector>

#include "cli/formats.h"
#include "cli/modeRules.h"
#include "cli/optionTable.h"
#include "cli/optionValues.h"

namespace memstat {

namespace {

// What getopt_long returns for an option without a short letter: its row
// after every character.
constexpr int kFirstLongOnly = 256;

int codeOf(size_t row) {
    const char letter = optionTable()[row].letter;
    return letter != 0 ? letter : kFirstLongOnly + static_cast<int>(row);
}

std::vector<option> longOptions() {
    std::vector<option> options;
    for (size_t row = 0; row < optionTable().size(); ++row) {
        const OptionRow& entry = optionTable()[row];
        options.push_back({entry.name.data(),
                           entry.argument.empty() ? no_argument : required_argument, nullptr,
                           codeOf(row)});
    }
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// The letters, each with ':' where it takes a value; the leading ':' has a
// missing value reported apart from an unknown option.
std::string shortOptions() {
    std::string letters = ":";
    for (const OptionRow& entry : optionTable()) {
        if (entry.letter != 0)
            letters += entry.argument.empty() ? std::string(1, entry.letter)
                                              : std::string{entry.letter, ':'};
    }
    return letters;
}

std::optional<size_t> rowOf(int code) {
    for (size_t row = 0; row < optionTable().size(); ++row) {
        if (codeOf(row) == code)
            return row;
    }
    return {};
}

// Why getopt_long refused `word`: a long option that is no option or more
// than one, or that takes no value but got one; a short option that is none.
std::string whatIsWrong(std::string_view word, int shortOption) {
    if (!word.starts_with("--"))
        return "unknown option '-" + std::string(1, static_cast<char>(shortOption)) + "'";
    const std::string_view name = word.substr(2, word.find('=') - 2);
    std::string matches;
    for (const OptionRow& entry : optionTable()) {
        if (entry.name == name && entry.argument.empty())
            return "option '--" + std::string(name) + "' takes no value";
        if (entry.name.starts_with(name))
            matches += (matches.empty() ? "--" : ", --") + std::string(entry.name);
    }
    if (!name.empty() && matches.find(',') != std::string::npos)
        return "ambiguous option '--" + std::string(name) + "' (" + matches + ")";
    return "unknown option '" + std::string(word) + "'";
}

// Sets each option of the command line in `o`: why one is refused, or empty.
std::string readOptions(int argc, char** argv, Options& o, GivenOptions& given) {
    const std::vector<option> longs = longOptions();
    const std::string letters = shortOptions();
    opterr = 0;
    optind = 0;  // a fresh scan, also when called again in one process
    for (int code;
         (code = getopt_long(argc, argv, letters.c_str(), longs.data(), nullptr)) != -1;) {
        if (code == ':')
            return std::string("option '") + argv[optind - 1] + "' needs a value";
        const auto row = rowOf(code);
        if (!row)
            return whatIsWrong(argv[optind - 1], optopt);
        if (std::string why = optionTable()[*row].set(o, optarg != nullptr ? optarg : "");
            !why.empty())
            return why;
        given.add(*row);
    }
    if (optind < argc)
        return std::string("unexpected argument '") + argv[optind] + "'";
    return {};
}

// The live view refreshes every 2 seconds unless told, until it is left.
std::string settleLive(Options& o, const GivenOptions& given) {
    for (const Mode refusing : {Mode::Live, Mode::Samples}) {
        if (std::string why = modeRefusal(refusing, given); !why.empty())
            return why;
    }
    if (!given.has("interval"))
        o.intervalMs = 2000;
    o.count = kForever;
    return {};
}

// The formats whose writers carry the constant labels, as --label names them.
std::string labelRefusal(const FormatRow& format) {
    std::vector<std::string_view> carrying;
    for (const FormatRow& row : kFormats) {
        if (row.carriesLabels)
            carrying.push_back(row.name);
    }
    carrying.emplace_back("--web.listen-address");
    return "--label does not go with the " + std::string(format.name) +
           " format, which has no labels; it goes with " + listed(carrying, " and ");
}

// Samples written, or served for each scrape: what the format goes with.
std::string settleSamples(Options& o, const GivenOptions& given, Mode mode) {
    if (given.has("sort") && !given.has("top") && !formatRow(o.write.format).sortsWithoutTop)
        return "--sort ranks the owners that --top keeps; give --top N";
    if (mode == Mode::Listen) {
        if (given.has("format") && !formatRow(o.write.format).servedByListen)
            return "--listen serves the " + std::string(servedFormat().name) + " format only";
        if (std::string why = modeRefusal(Mode::Listen, given); !why.empty())
            return why;
        o.write.format = servedFormat().format;
    } else if (std::string why = modeRefusal(Mode::Samples, given); !why.empty()) {
        return why;
    }
    const FormatRow& format = formatRow(o.write.format);
    if (given.has("label") && !format.carriesLabels)
        return labelRefusal(format);
    if (o.write.delta && !format.deltaRefusal.empty())
        return std::string(format.deltaRefusal);
    if (given.has("interval") && !given.has("count"))
        o.count = kForever;
    if (o.count == kForever && o.output.empty() && !format.endlessRefusal.empty())
        return std::string(format.endlessRefusal);
    o.write.samples = o.count;
    return {};
}

}  // namespace

ParsedOptions parseOptions(int argc, char** argv) {
    ParsedOptions parsed;
    GivenOptions given;
    parsed.error = readOptions(argc, argv, parsed.options, given);
    if (!parsed.error.empty())
        return parsed;
    const Mode mode = modeOf(given);
    parsed.error = mode == Mode::Live ? settleLive(parsed.options, given)
                                      : settleSamples(parsed.options, given, mode);
    return parsed;
}

}  // namespace memstat
