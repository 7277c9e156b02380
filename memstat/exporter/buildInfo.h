// What vrxmemstat is: the version that --version prints, the exporter's
// build_info labels and its landing page show, and the revision it was
// built from. Both are fixed when the build is configured.
#pragma once

#include <string_view>

namespace memstat {

// The project's version, as in "vrxmemstat 1.2.0".
std::string_view buildVersion();

// The short git hash of the checkout the build was configured in; "unknown"
// outside a git checkout or without git.
std::string_view buildRevision();

}  // namespace memstat
