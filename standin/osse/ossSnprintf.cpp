// ossSnprintf: the engine's bounded formatting, with vsnprintf's contract.
#include <cstdarg>

#include "common/export.h"
#include "common/guarded.h"
#include "osse/boundedFormat.h"
#include "vrxosse.h"

namespace {

int format(char* buffer, size_t size, const char* format, va_list args) {
    // The commonest format of all, a plain copy, needs no parsing.
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0' && buffer != nullptr) {
        va_list copy;
        va_copy(copy, args);
        const char* text = va_arg(copy, const char*);
        va_end(copy);
        if (text != nullptr)
            return standin::copyBounded(buffer, size, text);
    }
    return standin::formatBounded(buffer, size, format, args);
}

}  // namespace

// Failing, it answers as vsnprintf does: a negative length.
extern "C" VRX_EXPORT int ossSnprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length =
        standin::guarded("ossSnprintf", -1, [&] { return ::format(buffer, size, format, args); });
    va_end(args);
    return length;
}
