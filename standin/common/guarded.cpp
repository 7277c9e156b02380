#include "common/guarded.h"

#include <string>

#include "common/diagLog.h"

namespace standin {

void logEscapedException(const char* entryPoint, std::exception_ptr exception) noexcept {
    try {
        std::string what = "an exception of unknown type";
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        logEngineProblem(std::string(entryPoint) + ": " + what);
    } catch (...) {
        // Out of memory for the record too: the answer has to do.
    }
}

}  // namespace standin
