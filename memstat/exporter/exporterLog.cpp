#include "exporter/exporterLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "output/textOut.h"

namespace memstat {

namespace {

struct LogSettings {
    std::atomic<LogLevel> minimum{LogLevel::Info};
    std::atomic<LogFormat> format{LogFormat::Logfmt};
    std::atomic<int> fd{2};
};

LogSettings& settings() {
    static LogSettings theSettings;
    return theSettings;
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
// What a value may take of the line, so that one huge value leaves room
// for the fields after it.
constexpr size_t kValueLimit = 1024;
// The least room in which a field is still worth starting.
constexpr size_t kLeastValueRoom = 8;

constexpr std::string_view levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warn:
            return "warn";
        case LogLevel::Error:
            break;
    }
    return "error";
}

// RFC 3339 in UTC with milliseconds: 2026-12-09T13:40:00.123Z.
std::string timestamp(int64_t unixMillis) {
    const std::time_t seconds = static_cast<std::time_t>(unixMillis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(unixMillis % 1000));
    return text;
}

// Appends `value` escaped, one character (or byte that is no UTF-8) at a
// time, as far as `budget` bytes go; a value cut short ends in an ellipsis
// that the budget includes.
template <typename Escape>
void appendBounded(std::string& line, std::string_view value, size_t budget, Escape escape) {
    const size_t start = line.size();
    size_t cut = start;  // the last end of a character that leaves room for the ellipsis
    for (size_t i = 0; i < value.size();) {
        const size_t length = std::max<size_t>(utf8SequenceLength(value, i), 1);
        escape(line, value.substr(i, length));
        i += length;
        if (line.size() - start > budget) {
            line.resize(cut);
            line += kEllipsis;
            return;
        }
        if (line.size() - start + kEllipsis.size() <= budget)
            cut = line.size();
    }
}

// logfmt quotes a value that a reader would split or misread, as go-logfmt
// does: blanks, controls, '=', '"' and bytes that are no UTF-8.
bool needsQuotes(std::string_view value) {
    for (size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c <= ' ' || c == '=' || c == '"' || c == 0x7F)
            return true;
        if (c >= 0x80) {
            const size_t length = utf8SequenceLength(value, i);
            if (length == 0 || value.substr(i, length) == "\xEF\xBF\xBD")
                return true;
            i += length - 1;
        }
    }
    return false;
}

// One character inside a quoted logfmt value, escaped as go-logfmt escapes
// it: JSON's escapes, with a byte that is no UTF-8 as U+FFFD.
void appendLogfmtQuoted(std::string& line, std::string_view character) {
    const auto c = static_cast<unsigned char>(character[0]);
    if (character.size() == 1 && c >= 0x80) {
        line += "\\ufffd";
    } else if (character == "\xE2\x80\xA8" || character == "\xE2\x80\xA9") {
        line += character == "\xE2\x80\xA8" ? "\\u2028" : "\\u2029";
    } else if (c == '\\' || c == '"') {
        line += '\\';
        line += static_cast<char>(c);
    } else if (c == '\n' || c == '\r' || c == '\t') {
        line += '\\';
        line += c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
    } else if (c < 0x20 || c == 0x7F) {
        appendHexByte(line, "\\u00", c);
    } else {
        line += character;
    }
}

void appendLogfmtValue(std::string& line, std::string_view value, size_t budget, bool quote) {
    if (!quote) {
        appendBounded(line, value, budget,
                      [](std::string& out, std::string_view character) { out += character; });
        return;
    }
    line += '"';
    appendBounded(line, value, budget - 2, appendLogfmtQuoted);
    line += '"';
}

void appendLogfmtKey(std::string& line, std::string_view key) {
    for (const char c : key)
        line += static_cast<unsigned char>(c) <= ' ' || c == '=' || c == '"' ? '_' : c;
}

void appendJsonValue(std::string& line, std::string_view value, size_t budget) {
    line += '"';
    appendBounded(line, value, budget - 2, [](std::string& out, std::string_view character) {
        appendJsonString(out, character);
    });
    line += '"';
}

// Builds one line within kLogLineLimit, the end of the line kept free.
class LineBuilder {
  public:
    explicit LineBuilder(LogFormat format) : format_(format) {
        line_.reserve(kLogLineLimit);
        if (format_ == LogFormat::Json)
            line_ += '{';
    }

    // Whether the field found room.
    bool field(std::string_view key, std::string_view value, bool alwaysQuoted = false) {
        const size_t before = line_.size();
        if (format_ == LogFormat::Json) {
            if (line_.size() > 1)
                line_ += ',';
            line_ += '"';
            appendJsonString(line_, key);
            line_ += "\":";
        } else {
            if (!line_.empty())
                line_ += ' ';
            appendLogfmtKey(line_, key);
            line_ += '=';
        }
        const size_t end = format_ == LogFormat::Json ? 2 : 1;  // "}\n" or "\n"
        if (line_.size() + kLeastValueRoom + end > kLogLineLimit) {
            line_.resize(before);
            return false;
        }
        const size_t budget = std::min(kValueLimit, kLogLineLimit - end - line_.size());
        if (format_ == LogFormat::Json)
            appendJsonValue(line_, value, budget);
        else
            appendLogfmtValue(line_, value, budget, alwaysQuoted || needsQuotes(value));
        return true;
    }

    std::string finish() && {
        line_ += format_ == LogFormat::Json ? "}\n" : "\n";
        return std::move(line_);
    }

  private:
    LogFormat format_;
    std::string line_;
};

}  // namespace

std::optional<LogLevel> logLevelNamed(std::string_view name) {
    for (const LogLevel level :
         {LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error}) {
        if (name == levelName(level))
            return level;
    }
    return std::nullopt;
}

std::optional<LogFormat> logFormatNamed(std::string_view name) {
    if (name == "logfmt")
        return LogFormat::Logfmt;
    if (name == "json")
        return LogFormat::Json;
    return std::nullopt;
}

void setLog(LogLevel minimum, LogFormat format, int fd) {
    settings().minimum = minimum;
    settings().format = format;
    settings().fd = fd;
}

std::string formatLogLine(LogFormat format, LogLevel level, int64_t unixMillis,
                          std::string_view msg, std::initializer_list<LogField> fields) {
    LineBuilder line(format);
    line.field("ts", timestamp(unixMillis));
    line.field("level", levelName(level));
    // The message is quoted even when it is one word, so that it stands out.
    line.field("msg", msg, true);
    for (const LogField& field : fields) {
        if (!line.field(field.key, field.value))
            break;
    }
    return std::move(line).finish();
}

void logEvent(LogLevel level, std::string_view msg, std::initializer_list<LogField> fields) {
    LogSettings& log = settings();
    if (level < log.minimum.load())
        return;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const std::string line = formatLogLine(log.format.load(), level, now.count(), msg, fields);
    // One write: a line of at most PIPE_BUF bytes is never split or mixed.
    (void)writeAll(log.fd.load(), line.data(), line.size());
}

}  // namespace memstat
