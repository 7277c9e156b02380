// The labels that --label gives every series, document and row of a run,
// such as the engine instance that each of several vrxmemstat watches, so
// that one Prometheus can tell their series apart.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace memstat {

struct ConstantLabel {
    std::string name, value;
};

class ConstantLabels {
  public:
    static constexpr size_t kLongestValue = 1024;

    // Adds the label of a NAME=VALUE argument: why it is refused, naming the
    // argument, or empty.
    std::string add(std::string_view argument);

    // In the order given.
    std::span<const ConstantLabel> labels() const { return labels_; }
    bool empty() const { return labels_.empty(); }

    // name="value" pairs as a sample's label set holds them, values escaped,
    // joined by commas, without braces; made as the labels are added, so
    // that the writers do not escape them again for every line.
    std::string_view exposition() const { return exposition_; }

  private:
    std::vector<ConstantLabel> labels_;
    std::string exposition_;
};

// Why `name` cannot name a constant label, or empty: it must be a
// Prometheus label name that neither Prometheus nor vrxmemstat's own output
// gives a meaning to.
std::string labelNameRefusal(std::string_view name);

}  // namespace memstat
