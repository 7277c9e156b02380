/*
 * Joins kLiveKeys into one footer line: keys, a space, the legend, entries two spaces apart.
 */
#include "live/liveKeys.h"

namespace memstat {

std::string keyLegend() {
    std::string legend;
    for (const LiveKey& key : kLiveKeys) {
        if (!legend.empty())
            legend += "  ";
        legend.append(key.keys) += ' ';
        legend += key.legend;
    }
    return legend;
}

}  // namespace memstat
