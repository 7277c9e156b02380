// libvrxbench_vsnprintf: preloaded into a run of vrxmtrk, it answers
// ossSnprintf with a plain vsnprintf in place of the stand-in's own
// formatter, so that the run's split shows what that formatter saves the
// program's own work.
//
//   LD_PRELOAD="libvrxbench_split.so libvrxbench_vsnprintf.so" vrxmtrk -i -d -a -p
#include <cstdarg>
#include <cstddef>
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int ossSnprintf(char* buffer, size_t size,
                                                                  const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return length;
}
