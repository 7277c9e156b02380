/*
 * Parses the text forms of option values into numbers, milliseconds, listen addresses and
 * positions in name lists, with each parser returning an empty optional when it refuses the text.
 * The setters of optionTable.cpp build their refusal messages on these results, and listed writes
 * the lists of allowed values into those messages.
 */
#include "cli/optionValues.h"

#include <algorithm>
#include <charconv>

namespace memstat {

// from_chars skips no blanks and takes no sign for an unsigned type. "12x" is refused by the end
// check, and values too large for uint64_t are refused through the error.
std::optional<uint64_t> wholeNumber(std::string_view text, uint64_t low, uint64_t high) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return {};
    return value;
}

// "1.5" splits into "1" and "5", which is padded to "500", giving 1500. ".5", "2." and four
// decimals are refused, and so is a total of 0.
std::optional<uint64_t> milliseconds(std::string_view text) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
    if (whole.empty() || fraction.size() > 3 ||
        (point != std::string_view::npos && fraction.empty()))
        return {};
    const auto seconds = wholeNumber(whole, 0, uint64_t{366} * 86400);
    std::string digits(fraction);
    // Padding on the right makes "5" mean 500 ms, not 5.
    digits.resize(3, '0');
    const auto thousandths = wholeNumber(digits, 0, 999);
    if (!seconds || !thousandths || *seconds * 1000 + *thousandths == 0)
        return {};
    return *seconds * 1000 + *thousandths;
}

// "[::1]:9100" gives host "::1" and port 9100; ":9100" and "9100" give 127.0.0.1. "[]:1" is
// refused, and port 0 is accepted.
std::optional<ListenAddress> listenAddress(std::string_view text) {
    std::string_view host, port = text;
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':' ||
            close == 1)
            return {};
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos)
            return {};  // an IPv6 address needs its brackets
    }
    const auto number = wholeNumber(port, 0, UINT16_MAX);
    if (!number)
        return {};
    return ListenAddress{host.empty() ? "127.0.0.1" : std::string(host),
                         static_cast<uint16_t>(*number)};
}

std::optional<size_t> indexOf(std::span<const std::string_view> names, std::string_view text) {
    const auto at = std::ranges::find(names, text);
    if (at == names.end())
        return {};
    return static_cast<size_t>(at - names.begin());
}

// For {"a","b","c"} and " or ", this gives "a, b or c"; a single name stands alone.
std::string listed(std::span<const std::string_view> names, std::string_view last) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? last : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace memstat
