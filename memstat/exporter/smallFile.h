// The small files that the exporter's start reads whole: its web
// configuration and the PEM files that it names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace memstat {

struct SmallFile {
    std::optional<std::string> text;
    std::string error;  // when there is no text: why, without the path
};

// The contents of a regular file of at most `limit` bytes. A FIFO, device or
// directory is refused without waiting for a writer or reading endlessly.
SmallFile readSmallFile(const std::string& path, size_t limit);

}  // namespace memstat
