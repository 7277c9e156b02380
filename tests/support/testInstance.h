// Temporary instance directories for tests, and running the built program against them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mtrktest {

// The fixed clock of the tests' instances, and the time stamp that the
// tests' catalogs make of it.
inline const std::string kClockKey = R"("clock": "2026-12-06 20:05:39")";
inline const std::string kStamp = "time [2026/12/06] [20:05:39]\n\n";

// instance.json of the fixed clock and the keys given.
inline std::string clockedJson(const std::string& keys = "") {
    return "{" + kClockKey + (keys.empty() ? "" : ", " + keys) + "}";
}

// A fresh instance directory in the temporary directory, removed with the object, with the
// tests' own small catalogs in msg/ (so that outputs show exactly what the program composed).
class TempInstance {
  public:
    explicit TempInstance(bool testCatalogs = true);
    ~TempInstance();
    TempInstance(const TempInstance&) = delete;
    TempInstance& operator=(const TempInstance&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    void writeJson(const std::string& json) const { writeFile("instance.json", json); }
    void writeFile(const std::string& relative, const std::string& content) const;
    // The file's content, or "" when it does not exist.
    std::string readFile(const std::string& relative) const;
    std::string diagLog() const { return readFile("diag.log"); }
    std::string traceLog() const { return readFile("trace.log"); }
    std::string registry() const { return readFile("registry"); }
    // Points this process's engine (VRX_INSTANCE_DIR) at the directory.
    void activate() const;

  private:
    std::filesystem::path dir_;
};

struct RunResult {
    int exitStatus = -1;  // 0..255 when the process exited
    int signal = 0;       // the signal that ended it, else 0
    std::string out;      // standard output
    std::string err;      // standard error
};

struct RunOptions {
    double timeoutSeconds = 30;
    // Called with the child's pid once the first output byte has arrived (for sending
    // signals); the run then goes on to the end.
    std::function<void(int pid)> onFirstOutput;
    // Ignored when the program starts, as a shell leaves them for a background job or nohup;
    // every other signal starts at its default.
    std::vector<int> ignoredSignals;
};

// Runs the built vrxmtrk with `args` against `instance`.
RunResult runProgram(const TempInstance& instance, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Starts the built vrxmtrk with `args` against `instance`, its output discarded and every
// signal at its default; returns its pid without waiting (for overlapping or signalled runs).
// The blank-separated words of a command line written as one text.
std::vector<std::string> words(const std::string& text);

int startProgram(const TempInstance& instance, const std::vector<std::string>& args);

// Waits for a started program: how it ended, without output.
RunResult waitProgram(int pid);

// The path of the built program.
std::string programPath();

// What the calling process writes to standard output while `body` runs.
std::string captureStdout(const std::function<void()>& body);

}  // namespace mtrktest
