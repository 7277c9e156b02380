#include "exporter/exposition.h"

#include <optional>

namespace memstat {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view text) {
    const size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Media types and parameter names are case-insensitive (RFC 9110 8.3.1).
bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Calls `visit` with each piece of `text` between `separator`s that stand
// outside a quoted string, so that a quoted parameter value may hold one.
template <typename Visit>
void splitOutsideQuotes(std::string_view text, char separator, Visit visit) {
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            visit(text.substr(start, i - start));
            start = i + 1;
        }
    }
    visit(text.substr(start));
}

// A qvalue (RFC 9110 12.4.2) in thousandths: "0" to "1" with at most three
// decimals; nullopt for anything else.
std::optional<int> qualityOf(std::string_view text) {
    if (text.empty() || (text[0] != '0' && text[0] != '1') || text.size() > 5)
        return std::nullopt;
    if (text.size() > 1 && text[1] != '.')
        return std::nullopt;
    int thousandths = text[0] == '1' ? 1000 : 0;
    int scale = 100;
    for (const char c : text.substr(std::min<size_t>(text.size(), 2))) {
        if (c < '0' || c > '9' || (text[0] == '1' && c != '0'))
            return std::nullopt;
        thousandths += (c - '0') * scale;
        scale /= 10;
    }
    return thousandths;
}

std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// One media range of the header, as far as the choice needs it.
struct MediaRange {
    std::string_view type, subtype;
    std::optional<std::string_view> version;
    int quality = 1000;
};

// nullopt for a range that is no media range or whose q is no qvalue: it
// asks for nothing.
std::optional<MediaRange> parseRange(std::string_view element) {
    std::optional<MediaRange> range;
    bool refused = false, pastQuality = false;
    splitOutsideQuotes(element, ';', [&](std::string_view piece) {
        piece = trimmed(piece);
        if (refused || pastQuality)
            return;
        if (!range) {
            const size_t slash = piece.find('/');
            range.emplace();
            range->type = trimmed(piece.substr(0, slash));
            range->subtype =
                slash == std::string_view::npos ? "" : trimmed(piece.substr(slash + 1));
            refused = range->type.empty() || range->subtype.empty();
            return;
        }
        const size_t equals = piece.find('=');
        const std::string_view name = trimmed(piece.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? "" : trimmed(piece.substr(equals + 1));
        if (sameWord(name, "q")) {
            // What follows q are the range's extensions, not the type's
            // parameters (RFC 9110 12.5.1).
            const std::optional<int> quality = qualityOf(value);
            refused = !quality;
            pastQuality = true;
            range->quality = quality.value_or(0);
        } else if (sameWord(name, "version")) {
            range->version = unquoted(value);
        }
    });
    if (refused)
        return std::nullopt;
    return range;
}

// The media type that a dialect is served as.
struct Served {
    std::string_view type, subtype, version;
    // Whether */* and type/* ask for it too, or only its own name does.
    bool byWildcards;
};

constexpr Served kText = {"text", "plain", "0.0.4", true};
constexpr Served kOpenMetrics = {"application", "openmetrics-text", "1.0.0", false};

// How closely `range` names `served`: 3 with its version, 2 without, 1 for
// type/*, 0 for */*; -1 when it does not.
int closeness(const MediaRange& range, const Served& served) {
    if (sameWord(range.type, served.type) && sameWord(range.subtype, served.subtype)) {
        if (!range.version)
            return 2;
        return *range.version == served.version ? 3 : -1;
    }
    if (!served.byWildcards || range.subtype != "*")
        return -1;
    if (range.type == "*")
        return 0;
    return sameWord(range.type, served.type) ? 1 : -1;
}

// The q that the header gives `served`: that of the range that names it
// most closely (RFC 9110 12.5.1), the highest of equally close ones; 0 when
// none does.
int qualityFor(std::string_view accept, const Served& served) {
    int closest = -1, quality = 0;
    splitOutsideQuotes(accept, ',', [&](std::string_view element) {
        const std::optional<MediaRange> range = parseRange(element);
        if (!range)
            return;
        const int close = closeness(*range, served);
        if (close < 0)
            return;
        if (close > closest || (close == closest && range->quality > quality)) {
            closest = close;
            quality = range->quality;
        }
    });
    return closest < 0 ? 0 : quality;
}

}  // namespace

Dialect dialectFor(std::string_view accept) {
    const int openMetrics = qualityFor(accept, kOpenMetrics);
    return openMetrics > 0 && openMetrics >= qualityFor(accept, kText) ? Dialect::OpenMetrics
                                                                       : Dialect::Text;
}

std::string_view contentTypeOf(Dialect dialect) {
    return dialect == Dialect::OpenMetrics
               ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
               : "text/plain; version=0.0.4; charset=utf-8";
}

}  // namespace memstat
