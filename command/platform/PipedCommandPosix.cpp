// Piped commands on POSIX: fork and execve with the pipe as standard input, no shell.
//
// This process keeps a read end of the pipe too. So a write never fails with EPIPE (SIGPIPE is ignored here,
// it would only say so later); instead a full pipe is waited on in short polls that look whether the command
// has ended, and once it has, what is still in the pipe is what it never read.
#include "command/platform/PipedCommandPosix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "command/platform/Platform.h"
#include "command/platform/Signals.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace vorrel {

namespace {

constexpr int kPollMilliseconds = 100;

bool IsExecutable(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

void CloseQuietly(int& fd) noexcept {
    if (fd >= 0) (void)close(fd);
    fd = -1;
}

CommandEnd EndOf(int status) {
    CommandEnd end;
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

class PosixPipedCommand final : public PipedCommand {
public:
    PosixPipedCommand(pid_t pid, int write_fd, int read_fd) : pid_(pid), write_fd_(write_fd), read_fd_(read_fd) {}
    ~PosixPipedCommand() override {
        if (finished_) return;
        Abandon();
        (void)Finish();
    }
    PosixPipedCommand(const PosixPipedCommand&) = delete;
    PosixPipedCommand& operator=(const PosixPipedCommand&) = delete;

    std::size_t Write(const uint8_t* buffer, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            if (ended_) {
                errno = EPIPE;
                return done;
            }
            const ssize_t written = write(write_fd_, buffer + done, n - done);
            if (written > 0) {
                done += static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno != EAGAIN && errno != EINTR) return done;
            if (CaughtSignal() != 0) {
                errno = EINTR;
                return done;
            }
            if (written < 0 && errno == EAGAIN) {
                pollfd ready{write_fd_, POLLOUT, 0};
                if (poll(&ready, 1, kPollMilliseconds) == 0) Reap(WNOHANG);
            }
        }
        return n;
    }

    void Abandon() noexcept override {
        if (!ended_) (void)kill(pid_, SIGKILL);
    }

    CommandEnd Finish() override {
        finished_ = true;
        CloseQuietly(write_fd_);
        while (!ended_) {
            if (!Reap(0) && errno != EINTR) break;
        }
        int unread = 0;
        if (read_fd_ >= 0 && ioctl(read_fd_, FIONREAD, &unread) == 0 && unread > 0)
            end_.unread = static_cast<uint64_t>(unread);
        CloseQuietly(read_fd_);
        return end_;
    }

private:
    // True once the command has ended (and was reaped).
    bool Reap(int flags) {
        int status = 0;
        const pid_t got = waitpid(pid_, &status, flags);
        if (got == pid_) {
            end_ = EndOf(status);
            ended_ = true;
        } else if (got < 0 && errno == ECHILD) {
            ended_ = true;  // reaped by someone else: nothing to tell
        }
        return ended_;
    }

    const pid_t pid_;
    int write_fd_;
    int read_fd_;
    bool ended_ = false;
    bool finished_ = false;
    CommandEnd end_;
};

// In the child, between fork and execve: only calls that are safe there.
[[noreturn]] void RunChild(int input_fd, int report_fd, const char* path, char* const* argv) noexcept {
    // Caught signals go back to their default action at execve; the ones the tools ignore are set back to
    // what this process got, and so is everything ignored when it started (nohup stays nohup).
    RestoreInheritedPipeAndFileSizeActions();
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dup2(input_fd, STDIN_FILENO) == STDIN_FILENO) {
        // Nothing of this process's but the standard streams reaches the command: report_fd closes at execve.
#if defined(__linux__)
        if (report_fd > 3) (void)close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
        (void)close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);
#else
        for (int fd = 3; fd < 65536; ++fd) {
            if (fd != report_fd) (void)close(fd);
        }
#endif
        (void)execve(path, argv, environ);
    }
    const int error = errno;
    // Nothing more can be told if this fails: the parent then sees the command end with 127.
    [[maybe_unused]] const ssize_t reported = write(report_fd, &error, sizeof(error));
    _exit(127);
}

std::string Reason(const std::string& program, int error) {
    return "cannot run " + program + ": " + SystemReason(error);
}

}  // namespace

std::string FindProgram(const std::string& program, std::string& reason) {
    if (program.empty()) {
        reason = "the command is empty";
        return {};
    }
    if (program.find('/') != std::string::npos) {
        if (IsExecutable(program)) return program;
        reason = "not an executable file";
        return {};
    }
    const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): nothing sets the environment
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t begin = 0; begin <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', begin), folders.size());
        std::string candidate = end > begin ? folders.substr(begin, end - begin) : ".";
        candidate += '/';
        candidate += program;
        if (IsExecutable(candidate)) return candidate;
        begin = end + 1;
    }
    reason = "not found in PATH";
    return {};
}

std::unique_ptr<PipedCommand> StartPipedCommand(const std::vector<std::string>& argv) {
    std::string reason;
    const std::string path = argv.empty() ? std::string() : FindProgram(argv[0], reason);
    if (path.empty()) throw ECommandError("cannot run " + (argv.empty() ? std::string() : argv[0]) + ": " + reason);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));  // NOLINT: execve's type
    args.push_back(nullptr);

    int data[2] = {-1, -1};
    int report[2] = {-1, -1};
    if (pipe(data) != 0) throw ECommandError(Reason(argv[0], errno));
    if (pipe(report) != 0) {
        const int error = errno;
        CloseQuietly(data[0]);
        CloseQuietly(data[1]);
        throw ECommandError(Reason(argv[0], error));
    }
    for (const int fd : {data[0], data[1], report[0], report[1]}) (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) RunChild(data[0], report[1], path.c_str(), args.data());
    const int fork_error = errno;
    CloseQuietly(report[1]);
    if (pid < 0) {
        CloseQuietly(report[0]);
        CloseQuietly(data[0]);
        CloseQuietly(data[1]);
        throw ECommandError(Reason(argv[0], fork_error));
    }
    // The report pipe closes at a successful execve; an error number in it is the failed one's.
    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &exec_error, sizeof(exec_error));
    } while (got < 0 && errno == EINTR);
    CloseQuietly(report[0]);
    if (got == static_cast<ssize_t>(sizeof(exec_error))) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        CloseQuietly(data[0]);
        CloseQuietly(data[1]);
        throw ECommandError(Reason(argv[0], exec_error));
    }
    (void)fcntl(data[1], F_SETFL, fcntl(data[1], F_GETFL) | O_NONBLOCK);
    return std::make_unique<PosixPipedCommand>(pid, data[1], data[0]);
}

}  // namespace vorrel
