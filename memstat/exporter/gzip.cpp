/*
 * Decides from an Accept-Encoding header whether a scraper takes gzip, and packs an answer's body
 * parts into one gzip stream with zlib. acceptsGzip splits the header on commas and lets weightOf
 * read each element's q parameter. gzipped deflates every part into a single buffer sized in
 * advance, then finishes the stream.
 */
#include "exporter/gzip.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>

namespace memstat {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The weight of one element of the list ("gzip;q=0.5"): 1 unless a q
// parameter says otherwise; 0 for a weight that cannot be read.
double weightOf(std::string_view parameters) {
    // Only the first q parameter counts: "gzip;level=9;q=0.5" gives 0.5, and "gzip" alone gives 1.
    for (size_t at = 0; at < parameters.size();) {
        const size_t end = std::min(parameters.find(';', at), parameters.size());
        const std::string_view parameter = trimmed(parameters.substr(at, end - at));
        at = end + 1;
        if (parameter.size() < 2 || std::tolower(static_cast<unsigned char>(parameter[0])) != 'q' ||
            parameter[1] != '=')
            continue;
        const std::string value(parameter.substr(2, 8));
        char* stop = nullptr;
        const double q = std::strtod(value.c_str(), &stop);
        // strtod must use the whole copy and land in (0, 1], so "q=abc", "q=0" and "q=1.5" all
        // give 0.
        return stop != value.c_str() && *stop == '\0' && q > 0 && q <= 1 ? q : 0;
    }
    return 1;
}

}  // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
    // The `<=` visits the element after the last comma, so "deflate, gzip;q=0.8" reaches "
    // gzip;q=0.8", whose coding is "gzip" and weight 0.8, and returns true.
    for (size_t at = 0; at <= acceptEncoding.size();) {
        const size_t end = std::min(acceptEncoding.find(',', at), acceptEncoding.size());
        const std::string_view element = acceptEncoding.substr(at, end - at);
        at = end + 1;
        const size_t semicolon = std::min(element.find(';'), element.size());
        const std::string_view coding = trimmed(element.substr(0, semicolon));
        // With no semicolon the parameters are empty, and the weight is 1.
        if ((sameLetters(coding, "gzip") || coding == "*") &&
            weightOf(element.substr(std::min(semicolon + 1, element.size()))) > 0)
            return true;
    }
    return false;
}

std::optional<std::string> gzipped(const std::vector<std::shared_ptr<const std::string>>& parts) {
    z_stream stream{};
    // 15 + 16: the largest window, with a gzip header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return std::nullopt;
    size_t total = 0;
    for (const auto& part : parts)
        total += part->size();
    // deflateBound covers the whole input, so the single buffer has room for the stream without
    // growing.
    std::string out(deflateBound(&stream, total) + 64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int rc = Z_OK;
    for (const auto& part : parts) {
        if (part->empty())
            continue;  // deflate makes no progress on nothing, and says so
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part->data()));
        stream.avail_in = static_cast<uInt>(part->size());
        if ((rc = deflate(&stream, Z_NO_FLUSH)) != Z_OK)
            break;
    }
    if (rc == Z_OK)
        rc = deflate(&stream, Z_FINISH);
    // total_out trims the room deflate did not use.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Only Z_STREAM_END means the trailer was written; any other code gives nothing.
    return rc == Z_STREAM_END ? std::optional(std::move(out)) : std::nullopt;
}

}  // namespace memstat
