// ossSnprintf against the C library's snprintf: two conversions of any kind
// the formatter writes itself or hands over, with any flags, width and
// precision that the C standard defines for them, any values, any text
// around them and any buffer size, must give the same result and the same
// bytes, with nothing written past the terminator.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vrxosse.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;

    uint8_t byte() {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    template <typename T>
    T bits() {
        uint8_t raw[sizeof(T)];
        for (uint8_t& b : raw)
            b = byte();
        T value;
        std::memcpy(&value, raw, sizeof value);
        return value;
    }
};

enum Type { kInt, kLong, kLongLong, kSize, kDouble, kText, kChar, kTypes };

// A conversion for an argument of `type`; the flags that the standard leaves
// undefined for it are never chosen.
std::string conversion(Input& in, Type type) {
    const uint8_t choice = in.byte();
    const bool isFloat = type == kDouble;
    const bool isInteger = type < kDouble;
    const char integers[] = "diuxXo";
    const char floats[] = "fffFeg";
    const char conversionChar = isInteger       ? integers[choice % 6]
                                : isFloat       ? floats[choice % 6]
                                : type == kText ? 's'
                                                : 'c';
    const bool alternate =
        isFloat || conversionChar == 'x' || conversionChar == 'X' || conversionChar == 'o';
    std::string directive = "%";
    const uint8_t flags = in.byte();
    if (flags & 1)
        directive += '-';
    if ((flags & 2) && (isInteger || isFloat))
        directive += '+';
    if ((flags & 4) && (isInteger || isFloat))
        directive += ' ';
    if ((flags & 8) && alternate)
        directive += '#';
    if ((flags & 16) && (isInteger || isFloat))
        directive += '0';
    if (flags & 32)
        directive += std::to_string(in.byte() % 40);
    if ((flags & 64) && type != kChar)
        directive += "." + std::to_string(in.byte() % 24);
    const char* length[] = {"", "l", "ll", "z"};
    if (isInteger)
        directive += length[type];
    return directive + conversionChar;
}

// Doubles near the decisions of rounding: exact halves and tenths, and
// values that do not fit the formatter's own digits.
double doubleValue(Input& in) {
    const uint8_t mode = in.byte() % 5;
    const auto n = static_cast<double>(in.bits<int32_t>());
    const int scale = in.byte() % 24;
    switch (mode) {
        case 0:
            return in.bits<double>();
        case 1:
            return std::ldexp(n, -scale);
        case 2:
            return n / std::pow(10.0, scale);
        case 3:
            return std::ldexp(n, scale + 30);
        default: {
            const double special[] = {INFINITY, -INFINITY, NAN, 1e18, 5e-324, -0.0};
            return special[static_cast<size_t>(scale) % 6];
        }
    }
}

// Text without a conversion in it.
std::string literal(Input& in) {
    std::string text;
    for (uint8_t n = in.byte() % 8; n > 0; --n) {
        const char c = static_cast<char>(in.byte());
        text += c == '%' ? std::string("%%") : c == '\0' ? std::string(" ") : std::string(1, c);
    }
    return text;
}

template <typename A, typename B>
void compare(const std::string& format, size_t size, A a, B b) {
    char expected[2048];
    char mine[2048];
    char theirs[2048];
    const int full = std::snprintf(expected, sizeof expected, format.c_str(), a, b);
    if (full < 0 || static_cast<size_t>(full) >= sizeof expected)
        return;
    size = size % static_cast<size_t>(full + 2);
    std::memset(mine, '#', sizeof mine);
    std::memset(theirs, '#', sizeof theirs);
    const int mineResult = ossSnprintf(mine, size, format.c_str(), a, b);
    const int theirResult = std::snprintf(theirs, size, format.c_str(), a, b);
    if (mineResult != theirResult || std::memcmp(mine, theirs, sizeof mine) != 0) {
        std::fprintf(stderr, "format \"%s\" into %zu bytes: %d \"%.*s\", expected %d \"%.*s\"\n",
                     format.c_str(), size, mineResult, static_cast<int>(size), mine, theirResult,
                     static_cast<int>(size), theirs);
        std::abort();
    }
}

// Calls `next` with an argument of `type` drawn from the input; the text's
// storage lives until `next` returns.
template <typename Next>
void withArgument(Input& in, Type type, Next next) {
    switch (type) {
        case kInt:
            return next(in.bits<int>());
        case kLong:
            return next(in.bits<long>());
        case kLongLong:
            return next(in.bits<long long>());
        case kSize:
            return next(in.bits<size_t>());
        case kDouble:
            return next(doubleValue(in));
        case kText: {
            const uint8_t length = in.byte();
            if (length == 255)
                return next(static_cast<const char*>(nullptr));
            std::string text;
            for (uint8_t i = 0; i < length % 64; ++i)
                text += static_cast<char>(in.byte() | 1);
            return next(text.c_str());
        }
        default:
            return next(static_cast<int>(in.byte()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const auto first = static_cast<Type>(in.byte() % kTypes);
    const auto second = static_cast<Type>(in.byte() % kTypes);
    const size_t bufferSize = in.byte();
    const std::string format =
        literal(in) + conversion(in, first) + literal(in) + conversion(in, second) + literal(in);
    withArgument(in, first, [&](auto a) {
        withArgument(in, second, [&](auto b) { compare(format, bufferSize, a, b); });
    });
    return 0;
}
