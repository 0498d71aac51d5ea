#include "command/platform/ConsolePosix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "command/platform/PassphraseLine.h"
#include "command/platform/PosixIo.h"
#include "command/platform/Signals.h"
#include "format/Messages.h"

namespace vorrel {

namespace {

// Where the console's text goes: standard output until the plaintext takes it.
std::atomic<int> g_text_fd{STDOUT_FILENO};
bool g_output_was_closed = false;  // set before any thread starts

// Echo off for its lifetime, with the terminal restored on every way out, signals included. Stopping
// (Ctrl-Z, or a read or a mode change from the background) gives the terminal back first; on continuing,
// echo goes off again and the prompt is shown again, so what is typed next never appears. The stop
// signals stay blocked except inside the wait for input, where they are caught.
class QuietTerminal {
public:
    QuietTerminal(int fd, std::string_view prompt) : fd_(fd), prompt_(prompt) {
        sigset_t stops;
        sigemptyset(&stops);
        AddStopSignals(stops);
        sigprocmask(SIG_BLOCK, &stops, &wait_mask_);
        if (tcgetattr(fd_, &saved_) != 0) return;
        CatchStopSignals();
        catching_ = true;
        // Changing the mode from the background would change the shell's terminal: wait to be brought
        // to the foreground as a read would (a group nobody can continue is not stopped by the system).
        if (InBackground()) StopFor(SIGTTOU);
        Quiet();
    }
    ~QuietTerminal() {
        if (active_) tcsetattr(fd_, TCSANOW, &saved_);
        if (catching_) ReleaseStopSignals();
        (void)TakeStopSignal();
        sigprocmask(SIG_SETMASK, &wait_mask_, nullptr);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

    /// The mask to wait with: the stop signals as they were before, so they arrive only there.
    [[nodiscard]] const sigset_t& WaitMask() const { return wait_mask_; }
    /// The terminal is ours and another group of it is in the foreground (a terminal that is not the
    /// controlling one has no foreground group for us to wait for).
    [[nodiscard]] bool InBackground() const {
        const pid_t foreground = tcgetpgrp(fd_);
        return catching_ && foreground >= 0 && foreground != getpgrp();
    }

    /// After a stop signal was caught: terminal back, stop, and on continuing quiet again.
    void StopFor(int signal_number) {
        if (active_) tcsetattr(fd_, TCSANOW, &saved_);
        active_ = false;
        ReleaseStopSignals();
        Stop(signal_number);
        // Continued in the background (bg): changing the mode from there would change the shell's
        // terminal, so wait for the foreground as such a change would.
        if (InBackground()) Stop(SIGTTOU);
        CatchStopSignals();
        (void)tcgetattr(fd_, &saved_);  // the user may have changed the mode meanwhile
        Quiet();
        WriteStandardOutput(prompt_);
    }

private:
    // The signal's own action, here and now; returns once the process is continued (at once when the
    // system will not stop it).
    static void Stop(int signal_number) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal_number);
        (void)raise(signal_number);  // pending while blocked
        // cppcheck-suppress unreachableCode ; raise returns: the signal is blocked here
        sigprocmask(SIG_UNBLOCK, &one, nullptr);  // stops here until continued
        sigprocmask(SIG_BLOCK, &one, nullptr);
    }

    void Quiet() {
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        active_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;  // keep what was typed ahead
    }

    int fd_;
    std::string_view prompt_;
    termios saved_{};
    sigset_t wait_mask_{};
    bool active_ = false;
    bool catching_ = false;
};

// Waits until fd can be read; false when a termination signal is pending. The signals stay blocked
// from the flag test until pselect unblocks them, so one that arrives in between cannot leave the read
// blocked for good.
bool WaitReadable(int fd, QuietTerminal* terminal) {
    sigset_t termination, previous;
    sigemptyset(&termination);
    AddTerminationSignals(termination);
    sigprocmask(SIG_BLOCK, &termination, &previous);
    const sigset_t wait_mask = terminal != nullptr ? terminal->WaitMask() : previous;
    bool readable = false;
    while (CaughtSignal() == 0) {
        if (const int stop = TakeStopSignal(); stop != 0 && terminal != nullptr) {
            terminal->StopFor(stop);
            continue;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        const int n = pselect(fd + 1, &fds, nullptr, nullptr, nullptr, &wait_mask);
        if (n > 0 || (n < 0 && errno != EINTR)) {
            readable = true;  // a failure is left to read to report
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return readable;
}

class FdByteSource final : public ByteSource {
public:
    FdByteSource(int fd, QuietTerminal* terminal) : fd_(fd), terminal_(terminal) {}
    int Next() override {
        if (position_ == filled_) {
            for (;;) {
                if (!WaitReadable(fd_, terminal_)) return kInterrupted;
                const ssize_t n = read(fd_, buffer_.Data(), buffer_.data.size());
                if (n > 0) {
                    filled_ = static_cast<std::size_t>(n);
                    position_ = 0;
                    break;
                }
                if (n == 0) return kEnd;
                // A read from the background, with the stop signals blocked, fails instead of stopping: stop
                // until brought to the foreground. A group the system will not stop (nobody could continue
                // it) keeps the failure.
                if (errno == EIO && terminal_ != nullptr && terminal_->InBackground()) {
                    terminal_->StopFor(SIGTTIN);
                    if (terminal_->InBackground()) return kError;
                    continue;
                }
                if (errno != EINTR) return kError;
                if (CaughtSignal() != 0) return kInterrupted;
            }
        }
        return buffer_[position_++];
    }

private:
    int fd_;
    QuietTerminal* terminal_;
    WipedArray<uint8_t, 4096> buffer_;  // holds passphrase bytes: wiped when the reader ends
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace

void WriteStandardOutput(std::string_view text) noexcept {
    (void)WriteAll(g_text_fd.load(), text.data(), text.size());  // a closed or full output does not stop the run
}

int WriteStandardOutputChecked(std::string_view text) noexcept {
    errno = 0;
    if (WriteAll(STDOUT_FILENO, text.data(), text.size()) == text.size()) return 0;
    return errno != 0 ? errno : EIO;  // a write of none at all sets nothing
}

void MoveTextToStandardError() noexcept { g_text_fd.store(STDERR_FILENO); }

bool StandardOutputWasClosed() noexcept { return g_output_was_closed; }

void WriteStandardError(std::string_view text) noexcept { (void)WriteAll(STDERR_FILENO, text.data(), text.size()); }

bool StandardInputIsTerminal() noexcept { return isatty(STDIN_FILENO) == 1; }

bool StandardErrorIsTerminal() noexcept { return isatty(STDERR_FILENO) == 1; }

OutputTerminal StandardOutputTerminalInfo() noexcept {
    OutputTerminal info;
    const int fd = g_text_fd.load();
    info.terminal = isatty(fd) == 1;
    if (!info.terminal) return info;
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0) info.columns = size.ws_col;
    const char* term = std::getenv("TERM");  // NOLINT(concurrency-mt-unsafe): nothing sets the environment
    info.escapes = term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
    return info;
}

bool OpenClosedStandardDescriptors() noexcept {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) g_output_was_closed = true;
        // Every lower descriptor is open by now, so open gives this one.
        const int placeholder = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (placeholder != fd) return false;
    }
    return true;
}

ReadOutcome ReadPassphraseFromStandardInput(SecureBytes& passphrase, std::string_view prompt) {
    const bool terminal = StandardInputIsTerminal();
    LineOutcome outcome;
    {
        std::optional<QuietTerminal> quiet;
        if (terminal) quiet.emplace(STDIN_FILENO, prompt);
        FdByteSource source(STDIN_FILENO, quiet ? &*quiet : nullptr);
        outcome = ReadPassphraseLine(source, passphrase);
    }
    if (outcome == LineOutcome::kInterrupted) return ReadOutcome::kInterrupted;
    if (outcome == LineOutcome::kError) throw EStandardInputError(kStreamReadError, errno);
    if (outcome == LineOutcome::kTooLong) throw EPassphraseTooLong(kMessagePassphraseTooLong);
    if (terminal) WriteStandardOutput("\n");  // the typed line break was not echoed
    return ReadOutcome::kDone;
}

}  // namespace vorrel
