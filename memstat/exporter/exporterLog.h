// The exporter's log: one line per event on standard error, in logfmt or
// as one JSON object, as the Prometheus exporters write theirs, so that the
// same collectors and queries read it. Each line is one write(2) of at most
// PIPE_BUF bytes, so that lines from many threads never mix, not even in a
// pipe that several processes share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace memstat {

enum class LogLevel { Debug, Info, Warn, Error };
enum class LogFormat { Logfmt, Json };

// As --log.level and --log.format take them.
std::optional<LogLevel> logLevelNamed(std::string_view name);
std::optional<LogFormat> logFormatNamed(std::string_view name);

// Events below `minimum` are left out. Until the first call: info and
// above, logfmt, on standard error.
void setLog(LogLevel minimum, LogFormat format, int fd = 2);

struct LogField {
    std::string_view key;  // a name of the code's: letters, digits, '_' and '.'
    std::string_view value;
};

void logEvent(LogLevel level, std::string_view msg, std::initializer_list<LogField> fields = {});

// The line that logEvent writes for an event at `unixMillis`, newline
// included; a value too long for the line ends in "…".
std::string formatLogLine(LogFormat format, LogLevel level, int64_t unixMillis,
                          std::string_view msg, std::initializer_list<LogField> fields);

// The longest line, newline included: what one write to a pipe keeps whole.
inline constexpr size_t kLogLineLimit = 4096;

}  // namespace memstat
