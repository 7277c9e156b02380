// Exposure of the engine's internal pools for a run (-all): the registry
// variable VRXMEMTRK is set to "1" and its old value put back afterwards.
#pragma once

#include <csignal>
#include <cstdint>

#include "engine/vrxsys.h"

// Room for the largest value the registry holds, terminator included.
constexpr uint32_t MTRK_SAVED_MEMTRK_SIZE = SQLO_REG_VALUE_MAX + 1;

extern char gSavedMemTrk[MTRK_SAVED_MEMTRK_SIZE];
// 1 once this run has set the variable and a restore is due; read by the
// signal handler.
extern volatile sig_atomic_t gMemTrkChanged;

int32_t mtrkPartitionNumber(void);

// Reads the variable into `saved` and sets it to "1"; 0, or -4 after a
// failure record. A variable that holds "1" already is left alone: the
// pools are exposed, by the administrator or by another run, and whoever
// set it puts it back.
int32_t mtrkExposeInternalPools(char* saved);

// Whether a run that saved `saved` set the variable itself and owes a restore.
bool mtrkExposureChangedRegistry(const char* saved);

// Writes `saved` back; the registry call's result. Async-signal-safe.
int32_t mtrkRestoreInternalPools(const char* saved);
