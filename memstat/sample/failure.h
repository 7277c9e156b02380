// Why a sample failed, on standard error, where the monitor layer has not
// printed it already.
#pragma once

#include <cstdint>

#include "sample/collect.h"

namespace memstat {

// Explains a status of the run (of the monitor layer, or of its shutdown).
void explainStatus(int32_t status);

// Explains what ended a collection early: a damaged stream, or a status.
void explainFailure(const CollectResult& result);

}  // namespace memstat
