// The --help text: the options of the table, each with its text in a column
// of its own.
#include <algorithm>
#include <string>

#include "cli/optionTable.h"
#include "cli/options.h"

namespace memstat {

namespace {

constexpr std::string_view kUsage =
    "Usage: vrxmemstat [OPTION]...\n"
    "Shows the memory pools of the engine instance, its databases, applications and\n"
    "private memory sections, for scripts and tools.\n"
    "\n";

constexpr std::string_view kExitStatus =
    "\n"
    "Exit status: 0 on success, 1 when a sample failed (the engine's explanation\n"
    "or the reason is printed on standard error), 2 for a bad command line or web\n"
    "configuration file.\n";

// Where the options' texts begin; an option's words end a space before it.
constexpr size_t kTextColumn = 28;

std::string optionLines(const OptionRow& entry) {
    std::string words = entry.letter != 0 ? std::string("  -") + entry.letter + ", " : "      ";
    words += "--" + std::string(entry.name);
    if (!entry.argument.empty())
        words += " " + std::string(entry.argument);
    std::string lines;
    if (words.size() >= kTextColumn) {
        // Too long for the column: its text begins on the next line.
        lines = words + '\n';
        words.clear();
    }
    words.resize(kTextColumn, ' ');
    for (size_t at = 0; at < entry.help.size();) {
        const size_t end = std::min(entry.help.find('\n', at), entry.help.size());
        lines += (at == 0 ? words : std::string(kTextColumn, ' '));
        lines.append(entry.help, at, end - at) += '\n';
        at = end + 1;
    }
    return lines;
}

std::string composeHelp() {
    std::string help(kUsage);
    for (const OptionRow& entry : optionTable())
        help += optionLines(entry);
    return help += kExitStatus;
}

// Composed once, before main: kHelp points into it.
const std::string gHelp = composeHelp();

}  // namespace

const char* const kHelp = gHelp.c_str();

}  // namespace memstat
