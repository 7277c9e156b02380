// vrxmemstat's options, a row each: how the command line and --help write
// it, the values it takes and what it sets in the parsed Options. The
// getopt_long tables and the help are built from it.
#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace memstat {

// Sets an option in `options` from its value (empty where it takes none):
// why the value is refused, or empty.
using OptionSetter = std::string (*)(Options& options, std::string_view value);

struct OptionRow {
    char letter = 0;                 // the short option; 0 for a long one only
    std::string_view name = {};      // the long option, without its dashes
    std::string_view argument = {};  // the value's name in --help; empty: it takes none
    std::string_view help = {};      // its text in --help, a line up to each '\n'
    std::span<const std::string_view> values = {};  // the values it takes, where they are fixed
    OptionSetter set = nullptr;
};

std::span<const OptionRow> optionTable();

// The row of the long option `name`.
std::optional<size_t> optionIndex(std::string_view name);

// The options that a command line gave, by their rows.
class GivenOptions {
  public:
    static constexpr size_t kMost = 32;

    void add(size_t row) { given_.set(row); }
    bool has(std::string_view name) const;

  private:
    std::bitset<kMost> given_;
};

}  // namespace memstat
