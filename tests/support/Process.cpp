#include "support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/Fixtures.h"

namespace vorrel::test {

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

RunningProcess::RunningProcess(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                               const ProcessOptions& options) {
    const std::string in_path = io_ / "stdin", out_path = io_ / "stdout", err_path = io_ / "stderr";
    WriteFileBytes(in_path, std::vector<uint8_t>(stdin_bytes.begin(), stdin_bytes.end()));
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    if (options.stdin_pipe && pipe(pipe_fds) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
        if (options.stdin_pipe) close(pipe_fds[1]);
        int in = -1;
        if (options.stdin_pipe) {
            in = pipe_fds[0];
        } else {
            in = open(options.stdin_path.empty() ? in_path.c_str() : options.stdin_path.c_str(), O_RDONLY);
        }
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd : {in, out, err}) {
            if (fd > 2) close(fd);
        }
        if (options.stdout_unread_pipe) {
            int unread[2] = {-1, -1};
            if (pipe(unread) != 0) _exit(126);
            close(unread[0]);
            dup2(unread[1], 1);
            close(unread[1]);
        }
        if (options.close_stdin) close(0);
        if (options.close_stdout) close(1);
        if (options.close_stderr) close(2);
        umask(options.umask_value);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        // Whatever the test runner ignores (a background job ignores SIGINT and SIGQUIT), the child starts
        // as from an interactive shell.
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) (void)signal(signal_number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal_number : options.ignored_signals) (void)signal(signal_number, SIG_IGN);
        if (options.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.memory_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.memory_limit), static_cast<rlim_t>(options.memory_limit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    if (options.stdin_pipe) {
        // Outputs go to files, so writing all input before waiting cannot block on the child; a child that
        // ends without reading everything only cuts the write short.
        close(pipe_fds[0]);
        const auto old_handler = signal(SIGPIPE, SIG_IGN);
        for (std::size_t done = 0; done < stdin_bytes.size();) {
            const ssize_t n = write(pipe_fds[1], stdin_bytes.data() + done, stdin_bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (options.stdin_held_open) {
            held_writer_ = pipe_fds[1];
        } else {
            close(pipe_fds[1]);
        }
        (void)signal(SIGPIPE, old_handler);
    }
}

RunningProcess::~RunningProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (held_writer_ >= 0) close(held_writer_);
}

bool RunningProcess::WaitForOutput(const std::string& text) const {
    for (int i = 0; i < 1000; ++i) {
        if (Slurp(io_ / "stdout").find(text) != std::string::npos) return true;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
            return false;  // ended (or gone) without writing it
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void RunningProcess::Signal(int signal_number) const { kill(pid_, signal_number); }

ProcessResult RunningProcess::Wait() { return Wait(0); }

ProcessResult RunningProcess::Wait(int seconds) {
    ProcessResult result;
    int status = 0;
    pid_t reaped = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seconds > 0 && (reaped = waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (reaped == 0) {
        if (seconds > 0) kill(pid_, SIGKILL);
        reaped = waitpid(pid_, &status, 0);
    }
    reaped_ = true;
    if (reaped == pid_ && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (reaped == pid_ && WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
    result.out = Slurp(io_ / "stdout");
    result.err = Slurp(io_ / "stderr");
    return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                         const ProcessOptions& options) {
    return RunningProcess(argv, stdin_bytes, options).Wait();
}

std::vector<int> TerminatingSignals() {
    std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
    // The real-time signals are caught by one loop: its two ends stand for the rest.
    signals.push_back(SIGRTMIN);
    signals.push_back(SIGRTMAX);
    return signals;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorrel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vorrel::test
