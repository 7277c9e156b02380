// The frame of the reports over the sections of one snapshot (databases,
// applications, private memory): the snapshot taken, each of its sections
// printed, or a notice in their place when there is none, and the snapshot
// released.
#pragma once

#include <cstdint>

struct MtrkOptions;

struct MtrkSectionReport {
    uint32_t objectType;  // the snapshot's VRX_OBJ_*
    uint16_t element;     // the sections' MON_*
    uint32_t notice;      // the message printed when there is no section
    const MtrkOptions* options;
    // Prints the data of one section; anything but 0 ends the report with
    // that status.
    int32_t (*printSection)(const MtrkSectionReport* report, const char* data, uint32_t length);
    // Optional: called once the snapshot is taken, before any section is
    // looked for.
    void (*begin)(const MtrkSectionReport* report) = nullptr;
    // Optional: called after the last section; its status is the report's.
    int32_t (*end)(const MtrkSectionReport* report) = nullptr;
    // The printers' own state.
    void* context = nullptr;
};

// 0, or the first status that ends the report; a monitor with nothing to
// report prints the notice.
int32_t mtrkPrintSectionReport(const MtrkSectionReport* report);
