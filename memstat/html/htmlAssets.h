// The style sheet and the script of the HTML report, inline in the page so
// that it needs nothing from a network.
#pragma once

namespace memstat {

extern const char* const kHtmlStyle;
extern const char* const kHtmlScript;

}  // namespace memstat
