// The statuses that the program's functions return besides 0 (success),
// 1 (a search found nothing) and 1606 (SQLC_BUFFER_TOO_SMALL, passed up).
#pragma once

#include <cstdint>

// The monitor had nothing to report (SQL code 1611); the reports turn it
// into 0.
constexpr int32_t MTRK_RC_NOTHING_TO_REPORT = -2;
// A printed message has explained the failure (the usage text, a refusing
// monitor); nothing more is reported.
constexpr int32_t MTRK_RC_EXPLAINED = -3;
// A failure record is in the diagnostic log; the run ends with the engine's
// explanation of gLastRc.
constexpr int32_t MTRK_RC_RECORDED = -4;
