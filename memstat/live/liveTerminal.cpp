#include "live/liveTerminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "live/liveScreen.h"
#include "output/textOut.h"
#include "sample/collect.h"
#include "sample/failure.h"
#include "session/mtrkRunSignals.h"

namespace memstat {

namespace {

using Clock = std::chrono::steady_clock;

// Every signal whose default action ends the process ends the view. An
// asynchronous one wakes the loop through the pipe, so that the terminal is
// restored before the process ends.
volatile std::sig_atomic_t gEndingSignal = 0;
int gWakeFd = -1;

extern "C" void noteEndingSignal(int signal) {
    const int saved = errno;
    gEndingSignal = signal;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(gWakeFd, &byte, 1);
    errno = saved;
}

// A crash signal cannot return to the code that raised it, so its handler
// gives the terminal back itself, with what was prepared for it: the modes
// found before the screen was set up and the terminal's strings that leave
// the alternate screen and show the cursor again.
struct CrashRestore {
    int fd = -1;
    termios modes{};
    char leaveScreen[64] = {};
    char showCursor[64] = {};
};
CrashRestore gCrashRestore;
volatile std::sig_atomic_t gModesSaved = 0;
volatile std::sig_atomic_t gStringsSaved = 0;

// Room for the crash handler, so that a stack overflow gets its restore too.
alignas(16) char gCrashStack[size_t{64} * 1024];

extern "C" void restoreTerminalAndEnd(int signal) {
    if (gModesSaved != 0)
        ::tcsetattr(gCrashRestore.fd, TCSANOW, &gCrashRestore.modes);
    if (gStringsSaved != 0) {
        // writeAll is plain write calls, safe here.
        (void)writeAll(gCrashRestore.fd, gCrashRestore.leaveScreen,
                       std::strlen(gCrashRestore.leaveScreen));
        (void)writeAll(gCrashRestore.fd, gCrashRestore.showCursor,
                       std::strlen(gCrashRestore.showCursor));
    }
    // The default action at once: returning would run the faulting code again.
    std::signal(signal, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    std::raise(signal);
}

// Copies a terminfo string for the crash handler; one that the terminal
// lacks, or that does not fit, is left empty.
void keepString(const char* name, char (&into)[64]) {
    const char* value = tigetstr(name);
    into[0] = '\0';
    if (value == nullptr || reinterpret_cast<intptr_t>(value) == -1)
        return;
    if (const size_t length = std::strlen(value); length < sizeof into)
        std::memcpy(into, value, length + 1);
}

// The refresh intervals that + and - step through, in milliseconds.
constexpr uint64_t kIntervals[] = {500, 1000, 2000, 3000, 5000, 10000, 15000, 30000, 60000, 300000};

uint64_t nextInterval(uint64_t ms, bool longer) {
    if (longer) {
        const auto* at = std::ranges::upper_bound(kIntervals, ms);
        return at == std::end(kIntervals) ? ms : *at;
    }
    const auto* at = std::ranges::lower_bound(kIntervals, ms);
    return at == std::begin(kIntervals) ? ms : *(at - 1);
}

enum ColourPair : short { kGrewColour = 1, kShrankColour, kNewColour };

attr_t attributes(const ScreenLine& line) {
    attr_t attr = line.selected ? A_REVERSE : A_NORMAL;
    switch (line.style) {
        case LineStyle::Heading:
            return attr | A_UNDERLINE;
        case LineStyle::Grew:
            return attr | A_BOLD | COLOR_PAIR(kGrewColour);
        case LineStyle::Shrank:
            return attr | COLOR_PAIR(kShrankColour);
        case LineStyle::New:
            return attr | A_BOLD | COLOR_PAIR(kNewColour);
        case LineStyle::Footer:
            return attr | A_DIM;
        case LineStyle::Plain:
            break;
    }
    return attr;
}

class LiveSession {
  public:
    LiveSession(const Selection& selection, uint64_t intervalMs) : selection_(selection) {
        state_.intervalMs = intervalMs;
    }

    LiveEnd run() {
        CollectResult result = collect();
        Clock::time_point next = Clock::now() + std::chrono::milliseconds(state_.intervalMs);
        while (result.status == 0 && gEndingSignal == 0 && !quit_) {
            draw();
            wait(next);
            if (gEndingSignal != 0)
                break;
            bool refresh = false;
            for (int key; (key = getch()) != ERR && !quit_;)
                refresh = handle(key) || refresh;
            if (quit_)
                break;
            if (refresh || Clock::now() >= next) {
                result = collect();
                next = Clock::now() + std::chrono::milliseconds(state_.intervalMs);
            }
        }
        damage_ = result;
        return {result.status, static_cast<int>(gEndingSignal)};
    }

    const CollectResult& damage() const { return damage_; }

  private:
    CollectResult collect() {
        // A failed sample ends the view, so the model may give up what it
        // showed before the sample is taken.
        CollectResult result = collectSample(selection_, model_.next());
        if (result.status == 0)
            model_.update();
        return result;
    }

    void draw() {
        int height = 0, width = 0;
        getmaxyx(stdscr, height, width);
        keepInView(state_, model_.rowCount(), pageRows(height));
        const std::vector<ScreenLine> lines = composeScreen(model_, state_, width, height);
        erase();
        for (size_t i = 0; i < lines.size(); ++i) {
            const attr_t attr = attributes(lines[i]);
            attrset(attr);
            mvaddstr(static_cast<int>(i), 0, lines[i].text.c_str());
            // A selected or heading line is marked across the whole width.
            if (lines[i].selected || lines[i].style == LineStyle::Heading)
                chgat(-1, attr, PAIR_NUMBER(attr), nullptr);
        }
        attrset(A_NORMAL);
        refresh();
    }

    // Sleeps until a key, a signal (an ending one, or SIGWINCH) or `until`.
    static void wait(Clock::time_point until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {gWakeFd, POLLIN, 0}};
        const int timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60000));
        ::poll(fds, 2, timeout);
    }

    // One key; true when it asks for a fresh sample.
    bool handle(int key) {
        state_.message.clear();
        if (state_.prompting)
            return prompt(key);
        const size_t page = std::max<size_t>(pageRows(getmaxy(stdscr)), 1);
        switch (key) {
            case 'q':
            case 'Q':
                quit_ = true;
                break;
            case 'a':
                show(LiveView::Applications);
                break;
            case 'd':
                show(LiveView::Databases);
                break;
            case 'p':
                show(LiveView::Private);
                break;
            case 'i':
                show(LiveView::Instance);
                break;
            case 's':
                model_.cycleSort();
                break;
            case 'r':
                model_.reverse();
                break;
            case '/':
                state_.prompting = true;
                state_.prompt = model_.filterText();
                break;
            case '\n':
            case '\r':
            case KEY_ENTER:
                if (model_.open(state_.cursor))
                    state_.cursor = state_.first = 0;
                else
                    state_.message =
                        "Enter shows the pools of an application, a database or a "
                        "private section";
                break;
            case 27:  // Esc
            case KEY_BACKSPACE:
            case KEY_LEFT:
            case 127:
                model_.close();
                state_.cursor = state_.first = 0;
                break;
            case '+':
            case '-':
                state_.intervalMs = nextInterval(state_.intervalMs, key == '+');
                break;
            case ' ':
                return true;
            case KEY_UP:
                state_.cursor -= state_.cursor > 0 ? 1 : 0;
                break;
            case KEY_DOWN:
                ++state_.cursor;
                break;
            // A page key moves the page and the selection with it.
            case KEY_PPAGE:
                state_.cursor -= std::min(state_.cursor, page);
                state_.first -= std::min(state_.first, page);
                break;
            case KEY_NPAGE:
                state_.cursor += page;
                state_.first += page;
                break;
            case KEY_HOME:
                state_.cursor = 0;
                break;
            case KEY_END:
                state_.cursor = SIZE_MAX;
                break;
            default:
                break;  // KEY_RESIZE among them: the next draw fits the new size
        }
        return false;
    }

    bool prompt(int key) {
        if (key == '\n' || key == '\r' || key == KEY_ENTER) {
            state_.prompting = false;
            model_.filter(state_.prompt);
            state_.cursor = state_.first = 0;
        } else if (key == 27) {
            state_.prompting = false;
        } else if (key == KEY_BACKSPACE || key == 127 || key == 8) {
            if (!state_.prompt.empty())
                state_.prompt.pop_back();
        } else if (key >= 0x20 && key < 0x7F && state_.prompt.size() < 128) {
            state_.prompt += static_cast<char>(key);
        }
        return false;
    }

    void show(LiveView view) {
        model_.show(view);
        state_.cursor = state_.first = 0;
    }

    const Selection& selection_;
    LiveModel model_;
    LiveState state_;
    CollectResult damage_;
    bool quit_ = false;
};

// Standard output goes to a file while the screen is up: the monitor layer
// explains there what stops it, and the text is shown once the terminal
// is back.
class CapturedOutput {
  public:
    bool begin() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = ::dup(STDOUT_FILENO);
        return file_ != nullptr && saved_ >= 0 && ::dup2(::fileno(file_), STDOUT_FILENO) >= 0;
    }
    // Standard output is put back; what was captured goes to standard error.
    void end() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
        if (file_ != nullptr) {
            std::rewind(file_);
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
                std::fwrite(buffer, 1, n, stderr);
            std::fclose(file_);
            file_ = nullptr;
        }
    }

  private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

struct Handlers {
    struct sigaction before[NSIG] = {};
    bool installed[NSIG] = {};
    stack_t stackBefore{};
    bool stackSet = false;
    int pipe[2] = {-1, -1};

    bool install(int terminalFd) {
        if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        gWakeFd = pipe[1];
        gEndingSignal = 0;
        gCrashRestore.fd = terminalFd;
        gModesSaved = ::tcgetattr(terminalFd, &gCrashRestore.modes) == 0 ? 1 : 0;
        gStringsSaved = 0;

        stack_t crashStack{};
        crashStack.ss_sp = gCrashStack;
        crashStack.ss_size = sizeof gCrashStack;
        stackSet = ::sigaltstack(&crashStack, &stackBefore) == 0;

        sigset_t ending;
        mtrkEndingSignalSet(&ending);
        struct sigaction noted {};
        noted.sa_handler = noteEndingSignal;
        sigemptyset(&noted.sa_mask);
        struct sigaction crash {};
        crash.sa_handler = restoreTerminalAndEnd;
        // No other ending signal cuts the restore short.
        crash.sa_mask = ending;
        crash.sa_flags = SA_ONSTACK;
        for (int signal = 1; signal < NSIG; ++signal) {
            if (sigismember(&ending, signal) != 1 ||
                sigaction(signal, nullptr, &before[signal]) != 0)
                continue;
            // A signal that the caller ignores stays ignored.
            if (before[signal].sa_handler == SIG_IGN)
                continue;
            const struct sigaction& action = mtrkIsCrashSignal(signal) ? crash : noted;
            installed[signal] = sigaction(signal, &action, nullptr) == 0;
        }
        return true;
    }

    // Once the screen is set up: its strings for the crash handler.
    static void keepTerminalStrings() {
        keepString("rmcup", gCrashRestore.leaveScreen);
        keepString("cnorm", gCrashRestore.showCursor);
        gStringsSaved = 1;
    }

    void putBack() {
        for (int signal = 1; signal < NSIG; ++signal) {
            if (installed[signal])
                sigaction(signal, &before[signal], nullptr);
            installed[signal] = false;
        }
        if (stackSet)
            ::sigaltstack(&stackBefore, nullptr);
        stackSet = false;
        gModesSaved = 0;
        gStringsSaved = 0;
        for (int& fd : pipe)
            if (fd >= 0)
                ::close(fd);
        gWakeFd = -1;
    }
};

}  // namespace

std::string liveRefusal() {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
        return "--live needs a terminal: standard input and output must both be one";
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0)
        return "--live needs a terminal that can place the cursor: TERM is unset or dumb";
    return {};
}

LiveEnd runLive(const Selection& selection, uint64_t intervalMs, int terminalFd) {
    // Names in UTF-8 need the character type of the user's locale; numbers
    // keep the C locale's decimal point.
    std::setlocale(LC_CTYPE, "");
    CapturedOutput output;
    Handlers handlers;
    std::FILE* terminal = nullptr;
    SCREEN* screen = nullptr;
    if (output.begin() && handlers.install(terminalFd))
        terminal = ::fdopen(::dup(terminalFd), "w");
    if (terminal != nullptr)
        screen = newterm(nullptr, terminal, stdin);
    if (screen == nullptr) {
        if (terminal != nullptr)
            std::fclose(terminal);
        handlers.putBack();
        output.end();
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "vrxmemstat: --live cannot set up the terminal%s%s\n",
                     term != nullptr ? " " : "", term != nullptr ? term : "");
        return {kDamaged, 0};
    }
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
    if (has_colors()) {
        start_color();
        use_default_colors();
        init_pair(kGrewColour, COLOR_RED, -1);
        init_pair(kShrankColour, COLOR_GREEN, -1);
        init_pair(kNewColour, COLOR_YELLOW, -1);
    }
    Handlers::keepTerminalStrings();

    LiveSession session(selection, intervalMs);
    const LiveEnd end = session.run();

    endwin();
    delscreen(screen);
    std::fclose(terminal);
    handlers.putBack();
    output.end();
    if (end.status == kDamaged)
        explainFailure(session.damage());
    return end;
}

}  // namespace memstat
