// The values that the options take: whole numbers, seconds, listen addresses
// and names from a fixed set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "exporter/exporter.h"

namespace memstat {

// A whole decimal number from `low` to `high`.
std::optional<uint64_t> wholeNumber(std::string_view text, uint64_t low, uint64_t high);

// Seconds, with at most three decimals, as milliseconds: at least 1 ms, at most a year.
std::optional<uint64_t> milliseconds(std::string_view text);

// HOST:PORT, [IPV6]:PORT, :PORT or PORT; the host defaults to the loopback
// address, so that the exporter is reachable from outside only when asked.
std::optional<ListenAddress> listenAddress(std::string_view text);

// Where `text` stands among `names`.
std::optional<size_t> indexOf(std::span<const std::string_view> names, std::string_view text);

// The names joined by ", ", the last one by `last` (" or ", or ", " for a list).
std::string listed(std::span<const std::string_view> names, std::string_view last);

}  // namespace memstat
