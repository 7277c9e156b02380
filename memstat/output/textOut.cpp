/*
 * Buffers text for a file descriptor or in memory, and provides the escaping that the table, CSV,
 * JSON, Prometheus and HTML writers use for names coming from the engine. Data is appended to
 * `buffer_` and written out with writeAll once the buffer reaches its capacity and again on flush.
 * After the first failed write, nothing more is written, and that write's errno is kept for flush
 * to report. Every escaper checks UTF-8 validity through utf8SequenceLength and writes bytes
 * outside valid sequences as a hex escape. Each format then chooses which ASCII bytes to escape.
 */
#include "output/textOut.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

namespace memstat {

template <typename Integer>
TextOut& TextOut::decimal(Integer value) {
    // Twenty-four bytes hold the longest value: twenty digits for the uint64_t maximum, or a sign
    // and nineteen digits for int64_t.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return put(std::string_view(text, static_cast<size_t>(end - text)));
}

TextOut& TextOut::number(int64_t value) {
    return decimal(value);
}

TextOut& TextOut::number(uint64_t value) {
    return decimal(value);
}

TextOut& TextOut::padded(std::string_view text, size_t width, bool right) {
    // A text already at or over `width` gets no fill and is written whole, so it pushes the rest
    // of its line to the right.
    const size_t fill = text.size() < width ? width - text.size() : 0;
    if (right)
        buffer_.append(fill, ' ');
    put(text);
    if (!right)
        buffer_.append(fill, ' ');
    return *this;
}

bool writeAll(int fd, const char* data, size_t size) {
    // Interrupted writes are retried, and short writes continue from where they stopped.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A write that accepts nothing would loop forever, so it is reported as EIO.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// An in-memory writer keeps everything until reset. After an error, later data is dropped but
// still cleared, so the buffer cannot grow without bound, and error_ keeps the first failure's
// errno.
void TextOut::drain() {
    if (fd_ == kInMemory)
        return;
    if (error_ == 0 && !writeAll(fd_, buffer_.data(), buffer_.size()))
        error_ = errno;
    buffer_.clear();
}

bool TextOut::flush() {
    drain();
    return error_ == 0;
}

// Follows the UTF-8 standard. Lead bytes C0, C1 and F5 to FF never start a sequence. E0 needs a
// second byte of A0 or above, which rejects overlong three-byte forms. ED stops at 9F, which
// rejects surrogates. F0 and F4 bound four-byte forms to U+10000 through U+10FFFF. A sequence
// running past the end of the text returns 0.
size_t utf8SequenceLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

void appendHexByte(std::string& out, std::string_view prefix, unsigned char c) {
    constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    // The high nibble comes first, so 0x1B with prefix "\x" becomes "\x1b".
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

namespace {

// Copies `text` to `out`: a byte outside valid UTF-8 as `badByte` (the text
// \x as the format writes it) and two hex digits, every ASCII byte through
// `ascii` and every valid multibyte sequence through `sequence`.
template <typename Ascii, typename Sequence>
void appendEscapedUtf8(std::string& out, std::string_view text, std::string_view badByte,
                       Ascii ascii, Sequence sequence) {
    // `i` advances by the whole sequence length, or by 1 for a byte that is escaped, so every byte
    // is visited exactly once.
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ascii(c);
            ++i;
            continue;
        }
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            appendHexByte(out, badByte, c);
            ++i;
        } else {
            sequence(text.substr(i, length));
            i += length;
        }
    }
}

// The same, with valid multibyte sequences as they stand.
template <typename Ascii>
void appendEscapedUtf8(std::string& out, std::string_view text, std::string_view badByte,
                       Ascii ascii) {
    appendEscapedUtf8(out, text, badByte, ascii, [&](std::string_view valid) { out += valid; });
}

// Formats that escape a backslash by doubling it write \x that way too.
constexpr std::string_view kEscapedBadByte = "\\\\x";

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    appendEscapedUtf8(out, text, kEscapedBadByte, [&](unsigned char c) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            appendHexByte(out, "\\u00", c);
        } else {
            out += static_cast<char>(c);
        }
    });
}

void appendLabelValue(std::string& out, std::string_view text) {
    // Only the three characters that the text format escapes are changed, and other control bytes
    // pass through unchanged.
    appendEscapedUtf8(out, text, kEscapedBadByte, [&](unsigned char c) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += static_cast<char>(c);
        }
    });
}

// For example, empty labels with name db and value a"b give db="a\"b".
void appendLabelPair(std::string& labels, std::string_view name, std::string_view value) {
    if (!labels.empty())
        labels += ',';
    labels.append(name).append("=\"");
    appendLabelValue(labels, value);
    labels += '"';
}

void appendHtmlText(std::string& out, std::string_view text) {
    appendEscapedUtf8(out, text, "\\x", [&](unsigned char c) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // DEL and C0 controls are written as text, not as numeric character references, so
                // a reader sees the bytes the engine gave.
                if (c < 0x20 || c == 0x7F) {
                    appendHexByte(out, "\\x", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    });
}

// U+009B, for example, is written as \xc2\x9b: both of its bytes are escaped, not the character as
// a whole.
void appendTerminalText(std::string& out, std::string_view text) {
    appendEscapedUtf8(
        out, text, "\\x",
        [&](unsigned char c) {
            if (c < 0x20 || c == 0x7F)
                appendHexByte(out, "\\x", c);
            else
                out += static_cast<char>(c);
        },
        [&](std::string_view valid) {
            // The C1 controls (U+0080 to U+009F) are valid UTF-8 that a terminal obeys.
            if (valid.size() == 2 && static_cast<unsigned char>(valid[0]) == 0xC2 &&
                static_cast<unsigned char>(valid[1]) < 0xA0) {
                for (const char byte : valid)
                    appendHexByte(out, "\\x", static_cast<unsigned char>(byte));
            } else {
                out += valid;
            }
        });
}

std::string fitColumns(std::string_view text, size_t columns, bool right) {
    // Characters are counted by their lead bytes.
    size_t count = 0, end = 0;
    // A continuation byte never counts, so it stays with its character. For "héllo" with 3
    // columns, the scan stops at the second l and keeps "hél".
    for (; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            continue;
        if (count == columns)
            break;
        ++count;
    }
    std::string fitted(text.substr(0, end));
    // `count` never exceeds `columns` because the loop stops there, so the fill size cannot wrap.
    fitted.insert(right ? fitted.begin() : fitted.end(), columns - count, ' ');
    return fitted;
}

void appendCsvField(std::string& out, std::string_view text) {
    // Quoting is also applied to a leading or trailing blank, so readers that trim fields keep it.
    // Each quote is then doubled, so a"b becomes "a""b".
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) {
        out.append(text);
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string humanSize(int64_t size) {
    // The magnitude is negated in unsigned arithmetic, so INT64_MIN does not overflow.
    const uint64_t magnitude =
        size < 0 ? uint64_t{0} - static_cast<uint64_t>(size) : static_cast<uint64_t>(size);
    if (magnitude < 1024)
        return std::to_string(size);
    constexpr char kUnits[] = "KMGT";
    double value = static_cast<double>(magnitude) / 1024;
    size_t unit = 0;
    // The loop stops at T, so even the largest sizes are shown in T. For example, 3 * 1024^3 goes
    // K, M, G and prints "3.0G", and -2048 prints "-2.0K".
    while (unit + 1 < sizeof kUnits - 1 && value >= 1024) {
        value /= 1024;
        ++unit;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%s%.1f%c", size < 0 ? "-" : "", value, kUnits[unit]);
    return text;
}

}  // namespace memstat
