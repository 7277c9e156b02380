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
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Kept by the stand-in's system services library (see standin/common/instance.h).
extern "C" void vrxStandinNoteInstanceRequest(void);

namespace mtrktest {

namespace fs = std::filesystem;

namespace {

// In a forked child before exec: a test runner may have signals ignored or
// blocked; the program starts with the defaults, as from a shell, but for
// `ignored`. No core files: the crash signals' default action writes one.
void startWithDefaultSignals(const std::vector<int>& ignored) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s)
        signal(s, SIG_DFL);
    for (int s : ignored)
        signal(s, SIG_IGN);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
}

}  // namespace

TempInstance::TempInstance(bool testCatalogs) {
    std::string pattern = (fs::temp_directory_path() / "vrxmtrk-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    writeJson("{}");
    if (testCatalogs) {
        fs::create_directories(dir_ / "msg");
        for (const char* name : {"vrxmtrk.mo", "vrxsql.mo"}) {
            fs::copy_file(fs::path(VRX_TEST_CATALOG_DIR) / name, dir_ / "msg" / name);
        }
    }
}

TempInstance::~TempInstance() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void TempInstance::writeFile(const std::string& relative, const std::string& content) const {
    fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
    if (!f)
        throw std::runtime_error("cannot write " + p.string());
    f.close();
    // The engine's services in this process look at their files again after
    // the client library's next request; an edit stands for one, as the
    // next snapshot of a running program would.
    vrxStandinNoteInstanceRequest();
}

std::string TempInstance::readFile(const std::string& relative) const {
    std::ifstream f(dir_ / relative, std::ios::binary);
    if (!f)
        return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void TempInstance::activate() const {
    setenv("VRX_INSTANCE_DIR", dir_.c_str(), 1);
}

std::string programPath() {
    return VRX_PROGRAM;
}

namespace {

// Starts the program with `args` against `instance`: standard input from
// /dev/null, standard output and error to `out` and `err` (/dev/null where
// -1), and every signal at its default but `ignored`.
pid_t spawn(const TempInstance& instance, const std::vector<std::string>& args, int out, int err,
            const std::vector<int>& ignored = {}) {
    const std::string program = programPath();
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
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
        for (int fd = 3; fd < 256; ++fd)
            close(fd);
        startWithDefaultSignals(ignored);
        setenv("VRX_INSTANCE_DIR", dir.c_str(), 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

RunResult runProgram(const TempInstance& instance, const std::vector<std::string>& args,
                     const RunOptions& options) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = spawn(instance, args, outPipe[1], errPipe[1], options.ignoredSignals);
    close(outPipe[1]);
    close(errPipe[1]);

    RunResult result;
    bool notified = false;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000));
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) < 0)
            continue;
        for (auto& pfd : fds) {
            if (pfd.fd < 0 || (pfd.revents & (POLLIN | POLLHUP)) == 0)
                continue;
            char buf[65536];
            ssize_t n = read(pfd.fd, buf, sizeof buf);
            if (n <= 0) {
                close(pfd.fd);
                pfd.fd = -1;
                --open;
                continue;
            }
            (pfd.fd == outPipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(n));
            if (!notified && pfd.fd == outPipe[0] && options.onFirstOutput) {
                notified = true;
                options.onFirstOutput(pid);
            }
        }
    }
    for (auto& pfd : fds) {
        if (pfd.fd >= 0)
            close(pfd.fd);
    }
    RunResult ended = waitProgram(pid);
    if (killed)
        throw std::runtime_error("vrxmtrk did not end within the time limit");
    result.exitStatus = ended.exitStatus;
    result.signal = ended.signal;
    return result;
}

int startProgram(const TempInstance& instance, const std::vector<std::string>& args) {
    return spawn(instance, args, -1, -1);
}

RunResult waitProgram(int pid) {
    RunResult result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

std::string captureStdout(const std::function<void()>& body) {
    std::fflush(stdout);
    char path[] = "/tmp/vrxmtrk-stdout-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    int saved = dup(1);
    dup2(fd, 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    return out;
}

}  // namespace mtrktest
