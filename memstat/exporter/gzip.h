// gzip for the answers of scrapers that ask for it (Accept-Encoding).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memstat {

// True when Accept-Encoding names gzip (or *) with a weight above 0.
bool acceptsGzip(std::string_view acceptEncoding);

// The parts, in order, as one gzip stream; nothing when zlib fails.
std::optional<std::string> gzipped(const std::vector<std::shared_ptr<const std::string>>& parts);

}  // namespace memstat
