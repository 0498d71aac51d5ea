#include "command/platform/ConsolePosix.h"

#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "command/Passphrase.h"
#include "command/platform/PosixIo.h"
#include "command/platform/Signals.h"

namespace vorrel {

namespace {

// Turns echo off for its lifetime and restores the terminal on every way out, signals included.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        active_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;  // keep what was typed ahead
    }
    ~EchoOff() {
        if (active_) tcsetattr(fd_, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// Waits until fd can be read; false when a termination signal is pending. The signals stay blocked
// from the flag test until pselect unblocks them, so one that arrives in between cannot leave the read
// blocked for good.
bool WaitReadable(int fd) {
    sigset_t termination, previous;
    sigemptyset(&termination);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&termination, signal_number);
    sigprocmask(SIG_BLOCK, &termination, &previous);
    bool readable = false;
    while (CaughtSignal() == 0) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        const int n = pselect(fd + 1, &fds, nullptr, nullptr, nullptr, &previous);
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
    explicit FdByteSource(int fd) : fd_(fd) {}
    int Next() override {
        if (position_ == filled_) {
            for (;;) {
                if (!WaitReadable(fd_)) return kInterrupted;
                const ssize_t n = read(fd_, buffer_.Data(), buffer_.data.size());
                if (n > 0) {
                    filled_ = static_cast<std::size_t>(n);
                    position_ = 0;
                    break;
                }
                if (n == 0) return kEnd;
                if (errno != EINTR) return kError;
                if (CaughtSignal() != 0) return kInterrupted;
            }
        }
        return buffer_[position_++];
    }

private:
    int fd_;
    WipedArray<uint8_t, 4096> buffer_;  // holds passphrase bytes: wiped when the reader ends
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace

void WriteStandardOutput(std::string_view text) noexcept {
    (void)WriteAll(STDOUT_FILENO, text.data(), text.size());  // a closed or full output does not stop the run
}

void WriteStandardError(std::string_view text) noexcept {
    (void)WriteAll(STDERR_FILENO, text.data(), text.size());
}

bool StandardInputIsTerminal() noexcept { return isatty(STDIN_FILENO) == 1; }

ReadOutcome ReadPassphraseFromStandardInput(SecureBytes& passphrase) {
    const bool terminal = StandardInputIsTerminal();
    LineOutcome outcome;
    {
        EchoOff echo_off(STDIN_FILENO);
        FdByteSource source(STDIN_FILENO);
        outcome = ReadPassphraseLine(source, passphrase);
    }
    if (outcome == LineOutcome::kInterrupted) return ReadOutcome::kInterrupted;
    if (outcome == LineOutcome::kError) throw EStreamError(kStreamReadError);
    if (terminal) WriteStandardOutput("\n");  // the typed line break was not echoed
    return ReadOutcome::kDone;
}

}  // namespace vorrel
