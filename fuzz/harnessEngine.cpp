/*
 * Silences standard output, makes a fresh /tmp directory holding an instance.json of "{}", points
 * VRX_INSTANCE_DIR at it and removes it at exit; harnessClearLog deletes diag.log there, so
 * harnessPrepareEngine must run first.
 */
#include "harnessEngine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string gInstanceDir;

void removeInstance() {
    std::error_code ignored;
    std::filesystem::remove_all(gInstanceDir, ignored);
}

}  // namespace

void harnessPrepareEngine(const char* name) {
    if (freopen("/dev/null", "w", stdout) == nullptr) {
        abort();
    }
    std::string pattern = std::string("/tmp/vrxmtrk-fuzz-") + name + "-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern then holds the created directory's
    // name.
    if (mkdtemp(pattern.data()) == nullptr) {
        abort();
    }
    gInstanceDir = pattern;
    atexit(removeInstance);
    const std::string json = gInstanceDir + "/instance.json";
    FILE* file = fopen(json.c_str(), "w");
    if (file == nullptr || fputs("{}\n", file) < 0 || fclose(file) != 0) {
        abort();
    }
    setenv("VRX_INSTANCE_DIR", gInstanceDir.c_str(), 1);
}

void harnessClearLog() {
    std::error_code ignored;
    std::filesystem::remove(gInstanceDir + "/diag.log", ignored);
}
