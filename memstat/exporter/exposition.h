// Which dialect a scrape gets, from its Accept header: OpenMetrics 1.0 when
// the scraper asks for it at least as much as for the text format, the text
// format 0.0.4 otherwise, and for every scraper that says nothing.
#pragma once

#include <string_view>

#include "output/metricFamily.h"

namespace memstat {

// `accept` is the Accept header's value, "" when the request has none.
Dialect dialectFor(std::string_view accept);

// The Content-Type of an exposition in `dialect`.
std::string_view contentTypeOf(Dialect dialect);

}  // namespace memstat
