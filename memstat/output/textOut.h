// A buffered writer to a file descriptor, with the number and escaping rules
// that the formats share. A failed write is remembered, not thrown: the
// sample's end asks whether everything was written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace memstat {

class TextOut {
  public:
    // kInMemory: everything stays in text() until the next reset.
    static constexpr int kInMemory = -2;
    // A writer to a descriptor has its whole buffer at once; one in memory
    // grows as it is written, as many are short-lived.
    explicit TextOut(int fd = -1) : fd_(fd) {
        if (fd != kInMemory)
            buffer_.reserve(kCapacity);
    }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void reset(int fd) {
        fd_ = fd;
        buffer_.clear();
        error_ = 0;
    }
    TextOut& put(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= kCapacity && fd_ != kInMemory)
            drain();
        return *this;
    }
    TextOut& put(char c) {
        buffer_.push_back(c);
        return *this;
    }
    TextOut& number(int64_t value);
    TextOut& number(uint64_t value);
    TextOut& number(uint32_t value) { return number(uint64_t{value}); }
    // Pads `text` with blanks to `width`, on the left when `right`.
    TextOut& padded(std::string_view text, size_t width, bool right = false);

    // Writes out what is buffered; false (with error()) when a write failed.
    bool flush();
    int error() const { return error_; }
    // What a kInMemory writer holds.
    const std::string& text() const { return buffer_; }

  private:
    static constexpr size_t kCapacity = size_t{1} << 18;
    void drain();
    template <typename Integer>
    TextOut& decimal(Integer value);

    int fd_;
    std::string buffer_;
    int error_ = 0;
};

// Writes all of `data` to `fd`, going on after interrupted and short
// writes; false with errno set when a write fails.
bool writeAll(int fd, const char* data, size_t size);

// The length of the valid UTF-8 sequence at `at`: 1 for an ASCII byte, 0 for
// a byte that begins none.
size_t utf8SequenceLength(std::string_view text, size_t at);

// `prefix` and the two lower-case hex digits of `c`.
void appendHexByte(std::string& out, std::string_view prefix, unsigned char c);

// `text` as the inside of a JSON string: quotes, backslashes and controls
// escaped, and each byte that is not part of valid UTF-8 written as \\xHH,
// so that the document is always valid JSON.
void appendJsonString(std::string& out, std::string_view text);

// `text` as the inside of a label value of the Prometheus text format:
// backslashes, quotes and line feeds escaped, and each byte that is not part
// of valid UTF-8 written as \\xHH, as in JSON.
void appendLabelValue(std::string& out, std::string_view text);

// `name="value"` added to a label set, after a comma when it has labels
// already; the value escaped as above.
void appendLabelPair(std::string& labels, std::string_view name, std::string_view value);

// `text` as HTML text or an attribute value: & < > " ' as references, and
// each control character and each byte that is not part of valid UTF-8 as
// the text \xHH, so that what the engine names shows as it is and never as
// markup.
void appendHtmlText(std::string& out, std::string_view text);

// `text` as a terminal shows it: each control character (C0, DEL and C1)
// and each byte that is not part of valid UTF-8 as the text \xHH, so that
// what the engine names can never move the cursor or change the screen.
void appendTerminalText(std::string& out, std::string_view text);

// The first `columns` characters of valid UTF-8 `text`, padded with blanks
// to `columns` (on the left when `right`).
std::string fitColumns(std::string_view text, size_t columns, bool right = false);

// `text` as one CSV field (RFC 4180): quoted when it holds a comma, a quote,
// a line end or blanks at its ends.
void appendCsvField(std::string& out, std::string_view text);

// A size for a person: bytes below 1 K, else K, M, G or T with one decimal.
std::string humanSize(int64_t size);

}  // namespace memstat
