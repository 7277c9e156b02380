// Reading the engine's diagnostic log in tests: each record without its
// time stamp and process id, and the expected form of a program's failure
// record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mtrktest {

// The records of a diag.log, each starting at "func=".
inline std::vector<std::string> diagRecords(const std::string& log) {
    std::vector<std::string> records;
    for (size_t start = 0; start < log.size();) {
        const size_t end = std::min(log.find("\n\n", start), log.size());
        size_t from = log.find("func=", start);
        if (from >= end)
            from = start;
        records.push_back(log.substr(from, end - from));
        start = end + 2;
    }
    return records;
}

// A failure record of the program: the text item (with its escaped line
// feed) and the code.
inline std::string failureRecord(uint32_t functionId, uint32_t probe, const std::string& text,
                                 int32_t code) {
    char head[64];
    snprintf(head, sizeof head, "func=0x%08x probe=%u\n", functionId, probe);
    std::string escaped;
    for (char c : text)
        escaped += (c == '\n') ? std::string("\\n") : std::string(1, c);
    return head + std::string("  data#1 text(") + std::to_string(text.size()) + "): \"" + escaped +
           "\"\n  data#2 int32(4): " + std::to_string(code);
}

// A failure record as it stands in diag.log without its code (the tail
// "data#2 int32(4): " and nothing after it).
inline std::string recordHead(uint32_t functionId, uint32_t probe, const std::string& text) {
    std::string head = failureRecord(functionId, probe, text, 0);
    head.pop_back();
    return head;
}

}  // namespace mtrktest
