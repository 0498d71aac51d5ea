/*
 * Forks a program onto a fresh pseudo-terminal and plays its user from the master side: typing,
 * signalling and reading what appears. Output reaches seen_ only while WaitFor or Wait reads the
 * master, and waited_ marks how far earlier matches have consumed it. Wait reaps the child, so the
 * destructor kills and reaps only when Wait was not called.
 */
#include "support/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace vorrel::test {

PseudoTerminalRun::PseudoTerminalRun(const std::vector<std::string>& args, unsigned short columns) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slave_name = ptsname(master_);
    pid_ = fork();
    if (pid_ == 0) {
        // Only a session leader without a controlling terminal can take one through TIOCSCTTY, so
        // this comes before the ioctl.
        setsid();
        const int slave = open(slave_name.c_str(), O_RDWR);
        if (slave < 0) _exit(126);
        ioctl(slave, TIOCSCTTY, 0);
        if (columns != 0) {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = columns;
            ioctl(slave, TIOCSWINSZ, &size);
        }
        // The child starts with every signal at its default, whatever the test runner ignores or blocks.
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) (void)signal(signal_number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stream buffers copied from the test runner by fork.
        _exit(127);
    }
}

PseudoTerminalRun::~PseudoTerminalRun() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

bool PseudoTerminalRun::WaitFor(const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Searching all unconsumed output again finds text split between two reads, such as "Pass"
        // and then "word".
        const auto found = seen_.find(text, waited_);
        if (found != std::string::npos) {
            waited_ = found + text.size();
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p{master_, POLLIN, 0};
        // The short timeout brings the loop back to the deadline check even when the child stays
        // silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(master_, buffer, sizeof(buffer));
        if (n <= 0) return false;
        seen_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool PseudoTerminalRun::EchoTurnsOff() const {
    // At most 500 tries 10 ms apart, so about five seconds.
    for (int i = 0; i < 500; ++i) {
        if (!EchoOn()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool PseudoTerminalRun::EchoOn() const {
    termios t{};
    tcgetattr(master_, &t);
    return (t.c_lflag & ECHO) != 0;
}

void PseudoTerminalRun::Type(const std::string& text) const { (void)!write(master_, text.data(), text.size()); }

void PseudoTerminalRun::Signal(int signal_number) const { kill(pid_, signal_number); }

int PseudoTerminalRun::Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    char buffer[256];
    // The child's last output may still sit in the terminal after it ends; 50 ms of silence ends
    // the draining.
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
        const ssize_t n = read(master_, buffer, sizeof(buffer));
        if (n <= 0) break;
        seen_.append(buffer, static_cast<std::size_t>(n));
    }
    // The sign keeps the two apart: exit code 2 gives 2, death by SIGINT gives -2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace vorrel::test
