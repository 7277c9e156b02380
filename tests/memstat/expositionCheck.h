// Checks of an exposition against the grammar of its dialect, as far as
// this program's expositions go (gauges, counters and infos, no exemplars or
// timestamps): metadata before the samples of its family, no family twice
// or interleaved, each sample named as its family's type wants, labels and
// HELP escaped, values numbers, and OpenMetrics' "# EOF" last. The empty
// string when it holds, else what is wrong and where.
#pragma once

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace memstat::test {

namespace exposition_check {

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether `text` is an escaped string: a backslash only before n, \ or
// (where `quoteEscaped`) a double quote, and no bare double quote where one
// ends the string.
inline bool escapedString(const std::string& text, bool quoteEscaped, bool bareQuoteAllowed) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' && !bareQuoteAllowed)
            return false;
        if (text[i] != '\\')
            continue;
        if (++i == text.size())
            return false;
        if (text[i] != 'n' && text[i] != '\\' && !(quoteEscaped && text[i] == '"'))
            return false;
    }
    return true;
}

// The sample's name, after checking its labels and value; "" when the line
// is no sample.
inline std::string sampleName(const std::string& line) {
    static const std::regex sample(
        R"re(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[a-zA-Z_][a-zA-Z0-9_]*="([^"\\]|\\.)*")re"
        R"re((,[a-zA-Z_][a-zA-Z0-9_]*="([^"\\]|\\.)*")*\})? )re"
        R"re(([-+]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][-+]?[0-9]+)?|[-+]?Inf|NaN))re");
    std::smatch match;
    if (!std::regex_match(line, match, sample))
        return "";
    // The labels' values: only \n, \\ and \" are escapes.
    static const std::regex value(R"re(="(([^"\\]|\\.)*)")re");
    const std::string labels = match[2];
    for (auto it = std::sregex_iterator(labels.begin(), labels.end(), value);
         it != std::sregex_iterator(); ++it) {
        if (!escapedString((*it)[1], true, false))
            return "";
    }
    return match[1];
}

struct Family {
    std::string type;
    std::set<std::string> metadata;
    bool sampled = false;
};

}  // namespace exposition_check

// `openMetrics`: OpenMetrics 1.0; else the text format 0.0.4.
inline std::string expositionError(const std::string& text, bool openMetrics) {
    using namespace exposition_check;
    if (text.empty() || text.back() != '\n')
        return "the exposition does not end with a line end";
    std::vector<std::string> lines = linesOf(text);
    if (openMetrics) {
        if (lines.empty() || lines.back() != "# EOF")
            return "the exposition does not end with # EOF";
        lines.pop_back();
    }
    static const std::map<std::string, std::string> kSuffix = {
        {"gauge", ""}, {"counter", "_total"}, {"info", "_info"}};
    std::map<std::string, Family> families;
    std::string current;
    for (const std::string& line : lines) {
        const auto where = [&](const std::string& what) { return what + ": " + line; };
        if (line.find('\r') != std::string::npos)
            return where("a carriage return");
        if (line.starts_with("#")) {
            std::istringstream words(line);
            std::string hash, keyword, name;
            words >> hash >> keyword >> name;
            const bool known =
                keyword == "TYPE" || keyword == "HELP" || (openMetrics && keyword == "UNIT");
            if (hash != "#" || !known || !line.starts_with("# " + keyword + " " + name))
                return where("a comment that is no metadata");
            const std::string rest =
                line.size() > hash.size() + keyword.size() + name.size() + 3
                    ? line.substr(hash.size() + keyword.size() + name.size() + 3)
                    : "";
            // Metadata opens a family (the text format may give HELP after
            // TYPE, OpenMetrics either way), which must not come back later.
            if (name != current && families.contains(name))
                return where("the family comes twice or is interleaved");
            current = name;
            Family& family = families[name];
            if (family.sampled)
                return where("metadata after the family's samples");
            if (!family.metadata.insert(keyword).second)
                return where("the same metadata twice");
            if (keyword == "TYPE") {
                if (!kSuffix.contains(rest) || (rest == "info" && !openMetrics))
                    return where("an unknown type");
                family.type = rest;
            } else if (keyword == "UNIT") {
                if (!name.ends_with("_" + rest))
                    return where("the unit is not the end of the family's name");
            } else if (!escapedString(rest, openMetrics, !openMetrics)) {
                return where("HELP escaped wrongly");
            }
            continue;
        }
        const std::string name = sampleName(line);
        if (name.empty())
            return where("no sample");
        const auto family = families.find(current);
        if (family == families.end() || family->second.type.empty())
            return where("a sample of no typed family");
        // The text format names a family by its samples' name; OpenMetrics
        // without the suffix of its type.
        const std::string expected =
            openMetrics ? current + kSuffix.at(family->second.type) : current;
        if (name != expected)
            return where("a sample not named as its family " + current + " wants");
        family->second.sampled = true;
    }
    return "";
}

}  // namespace memstat::test
