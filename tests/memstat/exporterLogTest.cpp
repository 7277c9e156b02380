// The exporter's log: the fields of a line in their order, logfmt's quoting
// and JSON's escaping, lines bounded however long a value, the levels left
// out, and whole lines from many threads at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exporter/exporterLog.h"

namespace memstat::test {
namespace {

// 2026-12-09T13:40:00.123Z
constexpr int64_t kMillis = 1796823600123;

// The fields come in a fixed order: ts, level, msg, then the given fields in the order passed.
// Logfmt leaves a plain value bare; JSON quotes every value.
TEST(LogLine, HasTheTimeLevelMessageAndFieldsInOrder) {
    EXPECT_EQ(formatLogLine(LogFormat::Logfmt, LogLevel::Info, kMillis, "listening",
                            {{"address", "127.0.0.1:9"}, {"tls", "false"}}),
              "ts=2026-12-09T13:40:00.123Z level=info msg=\"listening\" address=127.0.0.1:9 "
              "tls=false\n");
    EXPECT_EQ(formatLogLine(LogFormat::Json, LogLevel::Warn, kMillis, "listening",
                            {{"address", "127.0.0.1:9"}}),
              "{\"ts\":\"2026-12-09T13:40:00.123Z\",\"level\":\"warn\",\"msg\":\"listening\","
              "\"address\":\"127.0.0.1:9\"}\n");
    // The timestamp is milliseconds since the epoch: 7 becomes .007, with the date and time at the
    // epoch.
    EXPECT_EQ(formatLogLine(LogFormat::Logfmt, LogLevel::Debug, 7, "a", {}),
              "ts=1970-01-01T00:00:00.007Z level=debug msg=\"a\"\n");
    // 86400000 ms is exactly one day, so the date moves on by one and the fraction is .000.
    EXPECT_EQ(formatLogLine(LogFormat::Json, LogLevel::Error, 86400000, "a", {}),
              "{\"ts\":\"1970-01-02T00:00:00.000Z\",\"level\":\"error\",\"msg\":\"a\"}\n");
}

TEST(LogLine, QuotesAndEscapesValues) {
    const struct {
        std::string value, logfmt, json;
    } cases[] = {
        {"plain", "plain", "\"plain\""},
        {"", "", "\"\""},
        {"two words", "\"two words\"", "\"two words\""},
        {"a=b", "\"a=b\"", "\"a=b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "back\\slash", "\"back\\\\slash\""},
        {"two\nlines\r\tx", "\"two\\nlines\\r\\tx\"", "\"two\\u000alines\\u000d\\u0009x\""},
        {std::string("nul\0bel\x07", 8), "\"nul\\u0000bel\\u0007\"", "\"nul\\u0000bel\\u0007\""},
        {"del\x7F", "\"del\\u007f\"", "\"del\x7F\""},
        {"M\xC3\xBCnchen", "M\xC3\xBCnchen", "\"M\xC3\xBCnchen\""},
        {"bad\xFF", "\"bad\\ufffd\"", "\"bad\\\\xff\""},
        {"line\xE2\x80\xA8sep x", "\"line\\u2028sep x\"", "\"line\xE2\x80\xA8sep x\""},
    };
    // Every case is checked in both formats behind the same fixed prefix, so only the value's
    // rendering differs.
    for (const auto& [value, logfmt, json] : cases) {
        EXPECT_EQ(formatLogLine(LogFormat::Logfmt, LogLevel::Info, kMillis, "m", {{"k", value}}),
                  "ts=2026-12-09T13:40:00.123Z level=info msg=\"m\" k=" + logfmt + "\n")
            << value;
        EXPECT_EQ(formatLogLine(LogFormat::Json, LogLevel::Info, kMillis, "m", {{"k", value}}),
                  "{\"ts\":\"2026-12-09T13:40:00.123Z\",\"level\":\"info\",\"msg\":\"m\","
                  "\"k\":" +
                      json + "}\n")
            << value;
    }
    // The message is quoted and escaped as a value.
    EXPECT_EQ(formatLogLine(LogFormat::Logfmt, LogLevel::Info, kMillis, "cannot \"bind\"", {}),
              "ts=2026-12-09T13:40:00.123Z level=info msg=\"cannot \\\"bind\\\"\"\n");
}

TEST(LogLine, IsBoundedHoweverLongItsValues) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string huge(100000, 'x');
    const std::string quotes(5000, '"');
    // Multibyte characters, so that a cut in the middle of one shows.
    std::string umlauts;
    for (int i = 0; i < 3000; ++i)
        umlauts += "\xC3\xBC";
    for (const LogFormat format : {LogFormat::Logfmt, LogFormat::Json}) {
        for (const std::string& value : {huge, quotes, umlauts}) {
            // The message and all five fields carry the same huge value, so every part of the line
            // competes for the room.
            const std::string line = formatLogLine(
                format, LogLevel::Error, kMillis, value,
                {{"a", value}, {"b", value}, {"c", value}, {"d", value}, {"e", value}});
            EXPECT_LE(line.size(), kLogLineLimit);
            // Together with the check above, this requires the cut to fill nearly all of
            // kLogLineLimit rather than dropping whole fields early.
            EXPECT_GT(line.size(), kLogLineLimit - 64) << "the room is used";
            EXPECT_EQ(line.back(), '\n');
            // Exactly one newline, the last byte: escaping keeps any newline in a value out of the
            // line.
            EXPECT_EQ(line.find('\n'), line.size() - 1);
            EXPECT_NE(line.find(ellipsis), std::string::npos);
            // Whole characters and escapes before each ellipsis.
            for (size_t at = line.find(ellipsis); at != std::string::npos;
                 at = line.find(ellipsis, at + 1)) {
                // With the quotes value, each '"' becomes a two-byte escape; a backslash just
                // before the ellipsis would mean the cut fell between its two bytes.
                EXPECT_NE(line[at - 1], '\\') << "an escape cut in two";
                // 0xC3 is the first byte of each two-byte ü, so it sitting just before an ellipsis
                // would mean the character was cut.
                EXPECT_FALSE(static_cast<unsigned char>(line[at - 1]) == 0xC3)
                    << "a character cut in two";
            }
            // Even when cut, a JSON line still closes its last string and the object.
            if (format == LogFormat::Json) {
                EXPECT_TRUE(line.ends_with("\"}\n"));
            }
        }
    }
    // A short value after a huge one keeps its place.
    const std::string line =
        formatLogLine(LogFormat::Logfmt, LogLevel::Info, kMillis, "m", {{"a", huge}, {"b", "1"}});
    // The huge value is cut on its own and marked with the ellipsis, while the short field after
    // it stays whole.
    EXPECT_TRUE(line.ends_with(ellipsis + " b=1\n")) << line.substr(line.size() - 20);
    EXPECT_LT(line.size(), 1200u);
}

TEST(LogNames, AreTheLevelsAndFormatsAndNothingElse) {
    EXPECT_EQ(logLevelNamed("debug"), LogLevel::Debug);
    EXPECT_EQ(logLevelNamed("info"), LogLevel::Info);
    EXPECT_EQ(logLevelNamed("warn"), LogLevel::Warn);
    EXPECT_EQ(logLevelNamed("error"), LogLevel::Error);
    EXPECT_EQ(logFormatNamed("logfmt"), LogFormat::Logfmt);
    EXPECT_EQ(logFormatNamed("json"), LogFormat::Json);
    // Names match exactly: no other case, no aliases, no trimmed blanks. A refusal tests false.
    for (const std::string_view bad : {"", "Info", "warning", "err", "fatal", "debug "})
        EXPECT_FALSE(logLevelNamed(bad)) << bad;
    for (const std::string_view bad : {"", "JSON", "text", "logfmt "})
        EXPECT_FALSE(logFormatNamed(bad)) << bad;
}

// What reaches a pipe until its writing end closes.
std::string drain(int fd) {
    // The loop ends when read returns 0 at end of stream, or -1 on an error.
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// A reader thread drains the pipe while the test writes. The threaded test writes more than a pipe
// buffers, so without it the writers would block.
class LogToPipe : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(pipe_), 0);
        reader_ = std::thread([this] { text_ = drain(pipe_[0]); });
    }
    // Points the log back at descriptor 2 so that no later test writes to this test's closed pipe.
    void TearDown() override { setLog(LogLevel::Info, LogFormat::Logfmt, 2); }

    // Everything written, once the writing end is closed.
    const std::string& written() {
        // The log must leave pipe_[1] before that end is closed, so no logEvent writes to a closed
        // descriptor. Closing it ends the reader's loop, and the join makes text_ complete before
        // it is returned.
        setLog(LogLevel::Info, LogFormat::Logfmt, 2);
        ::close(pipe_[1]);
        reader_.join();
        ::close(pipe_[0]);
        return text_;
    }

    int pipe_[2] = {-1, -1};
    std::thread reader_;
    std::string text_;
};

TEST_F(LogToPipe, LeavesOutTheLevelsBelowTheMinimum) {
    // With minimum Warn, the Debug and Info events are dropped. The second setLog changes the
    // level and the format for the next line.
    setLog(LogLevel::Warn, LogFormat::Json, pipe_[1]);
    logEvent(LogLevel::Debug, "debug");
    logEvent(LogLevel::Info, "info");
    logEvent(LogLevel::Warn, "warn", {{"k", "v"}});
    logEvent(LogLevel::Error, "error");
    setLog(LogLevel::Debug, LogFormat::Logfmt, pipe_[1]);
    logEvent(LogLevel::Debug, "debug");
    const std::string text = written();
    const std::regex expected(
        R"(\{"ts":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","level":"warn","msg":"warn","k":"v"\}
\{"ts":"[^"]+","level":"error","msg":"error"\}
ts=\S+Z level=debug msg="debug"
)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogToPipe, ManyThreadsWriteWholeLines) {
    setLog(LogLevel::Info, LogFormat::Logfmt, pipe_[1]);
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            // Long lines, so that a line written in parts would be split.
            const std::string filler(1000, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                logEvent(LogLevel::Info, "event",
                         {{"thread", std::to_string(t)},
                          {"line", std::to_string(i)},
                          {"filler", filler}});
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    const std::string text = written();
    const std::regex line(
        R"(ts=\S+ level=info msg="event" thread=(\d) line=(\d+) filler=([a-h])\3*)");
    std::set<std::pair<int, int>> seen;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string one = text.substr(start, end - start);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(one, match, line)) << one.substr(0, 200);
        const int thread = std::stoi(match[1]);
        EXPECT_EQ(match[3].str()[0], 'a' + thread);
        EXPECT_EQ(one.size(), one.rfind(match[3].str()[0]) + 1);
        seen.emplace(thread, std::stoi(match[2]));
    }
    // start reaching the end means the text ends in a newline, with no partial line left over.
    EXPECT_EQ(start, text.size());
    // The set holds each (thread, line) pair once. 1600 entries means every line from every thread
    // arrived.
    EXPECT_EQ(seen.size(), size_t{kThreads * kLines});
}

}  // namespace
}  // namespace memstat::test
