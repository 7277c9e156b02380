/*
 * Gives tests a throwaway instance directory and ways to run the program against it. TempInstance
 * owns the directory, and activate() points this process at it through VRX_INSTANCE_DIR, while
 * spawn() sets the same variable in each child. runProgram() forks the program, reads its standard
 * output through a pipe against a deadline and collects standard error from a temporary file once
 * the child is reaped. startProgram() leaves reaping to waitProgram(), and captureStdout()
 * redirects this process's own descriptor 1.
 */
#include "testInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

// Kept by the stand-in's system services library (see standin/common/instance.h).
extern "C" void vrxStandinNoteInstanceRequest(void);

namespace mtrktest {

namespace fs = std::filesystem;

TempInstance::TempInstance(bool testCatalogs) {
    std::string pattern = (fs::temp_directory_path() / "vrxmtrk-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so `pattern` becomes the created directory's name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    writeJson("{}");
    // fs::copy_file throws if a catalog is missing or already exists in msg/.
    if (testCatalogs) {
        fs::create_directories(dir_ / "msg");
        for (const char* name : {"vrxmtrk.mo", "vrxsql.mo"})
            fs::copy_file(fs::path(VRX_TEST_CATALOG_DIR) / name, dir_ / "msg" / name);
    }
}

TempInstance::~TempInstance() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(dir_, ec);
}

void TempInstance::writeFile(const std::string& relative, const std::string& content) const {
    const fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!(f << content).flush())
        throw std::runtime_error("cannot write " + p.string());
    // The engine's services in this process look at their files again after
    // the client library's next request; an edit stands for one, as the
    // next snapshot of a running program would.
    vrxStandinNoteInstanceRequest();
}

std::string TempInstance::readFile(const std::string& relative) const {
    std::ifstream f(dir_ / relative, std::ios::binary);
    // A missing file yields an empty string, because the stream never opens and the iterators
    // start at their end.
    return {std::istreambuf_iterator<char>(f), {}};
}

void TempInstance::activate() const {
    // This changes the environment of the whole test process and overwrites any earlier value.
    setenv("VRX_INSTANCE_DIR", dir_.c_str(), 1);
}

std::string programPath() {
    return VRX_PROGRAM;
}

namespace {

// What a temporary file holds; closes it.
std::string readAll(FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

// Starts the program: input from /dev/null, output and error to `out` and `err` (/dev/null
// where -1). A test runner may have signals ignored or blocked; the program starts with the
// defaults, as from a shell, but for `ignored`, and without the crash signals' core files.
pid_t spawn(const TempInstance& instance, const std::vector<std::string>& args, int out, int err,
            const std::vector<int>& ignored = {}) {
    const std::string program = programPath();
    // The argv pointers point into `program` and `args`, which the child still holds at execv.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string dir = instance.dir().string();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(out >= 0 ? out : devNull, 1);
        dup2(err >= 0 ? err : devNull, 2);
        // Closing everything above 2 also drops the inherited write end of the output pipe once it
        // has been duplicated onto 1, so the parent's read sees end of file only when the program
        // closes its output.
        closefrom(3);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s)
            signal(s, SIG_DFL);
        for (int s : ignored)
            signal(s, SIG_IGN);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        setenv("VRX_INSTANCE_DIR", dir.c_str(), 1);
        execv(program.c_str(), argv.data());
        // The exit status is 127 only when execv fails.
        _exit(127);
    }
    return pid;
}

}  // namespace

RunResult runProgram(const TempInstance& instance, const std::vector<std::string>& args,
                     const RunOptions& options) {
    // Standard error goes to a file, so that only the output needs watching.
    FILE* errFile = std::tmpfile();
    int outPipe[2];
    if (errFile == nullptr || pipe(outPipe) != 0)
        throw std::runtime_error("tmpfile or pipe failed");
    const pid_t pid = spawn(instance, args, outPipe[1], fileno(errFile), options.ignoredSignals);
    // The parent's own write end must be closed, or read() would never return 0.
    close(outPipe[1]);

    RunResult result;
    pollfd out{outPipe[0], POLLIN, 0};
    bool notify = static_cast<bool>(options.onFirstOutput);
    using namespace std::chrono;
    // The deadline is fixed once, and every poll waits at most for the time that is left of it.
    const auto deadline = steady_clock::now() + duration<double>(options.timeoutSeconds);
    for (char buf[65536];;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) {
            // On timeout the child is killed and reaped, and both files are closed before the
            // exception is thrown.
            kill(pid, SIGKILL);
            waitProgram(pid);
            close(out.fd);
            readAll(errFile);
            throw std::runtime_error("vrxmtrk did not end within the time limit");
        }
        if (poll(&out, 1, static_cast<int>(left)) <= 0)
            continue;
        const ssize_t n = read(out.fd, buf, sizeof buf);
        if (n <= 0)
            break;
        result.out.append(buf, static_cast<size_t>(n));
        if (std::exchange(notify, false))
            options.onFirstOutput(pid);
    }
    close(out.fd);
    const RunResult ended = waitProgram(pid);
    result.exitStatus = ended.exitStatus;
    result.signal = ended.signal;
    // Standard error is read only after the child has been reaped, so its file is complete.
    result.err = readAll(errFile);
    return result;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

int startProgram(const TempInstance& instance, const std::vector<std::string>& args) {
    // Output and error both go to /dev/null, and the caller must reap the returned pid with
    // waitProgram.
    return spawn(instance, args, -1, -1);
}

RunResult waitProgram(int pid) {
    RunResult result;
    int status = 0;
    // waitpid is retried whenever a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only one of exitStatus and signal is set here; the other keeps RunResult's default.
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

std::string captureStdout(const std::function<void()>& body) {
    // Flushing before the redirect keeps earlier buffered output out of the capture, and flushing
    // after it moves the body's buffered output into the file before descriptor 1 is restored.
    std::fflush(stdout);
    FILE* file = std::tmpfile();
    if (file == nullptr)
        throw std::runtime_error("tmpfile failed");
    const int saved = dup(1);
    dup2(fileno(file), 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return readAll(file);
}

}  // namespace mtrktest
