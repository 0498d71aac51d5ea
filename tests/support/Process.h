// Runs a built executable as a user would: arguments, bytes on standard input, captured output.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace vorrel::test {

struct ProcessResult {
    int exit_code = -1;  // -1 when ended by a signal
    int term_signal = 0;
    std::string out, err;
};

struct ProcessOptions {
    std::string cwd;
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes; SIGXFSZ keeps its default action
    long memory_limit = -1;     // RLIMIT_AS in bytes
    mode_t umask_value = 022;
    bool stdin_pipe = false;           // the bytes reach standard input through a pipe, not a file
    bool stdin_held_open = false;      // with stdin_pipe: the writing end stays open until the child has ended
    std::string stdin_path;            // standard input is this file (a device, say) instead of the bytes
    bool close_stdin = false;          // start with descriptor 0 closed instead
    bool close_stdout = false;         // start with descriptor 1 closed: out is then empty
    bool stdout_unread_pipe = false;   // descriptor 1 a pipe whose reader has gone: out is then empty
    bool close_stderr = false;         // start with descriptor 2 closed: err is then empty
    std::vector<int> ignored_signals;  // ignored when the child starts, as nohup does with SIGHUP
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                         const ProcessOptions& options = {});

/// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& Path() const { return path_; }
    [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    /// Names in the directory, sorted.
    [[nodiscard]] std::vector<std::string> List() const;

private:
    std::string path_;
};

/// A child with standard output and error captured, for tests that act while it runs.
/// Killed and reaped at destruction if nobody waited for it.
class RunningProcess {
public:
    RunningProcess(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                   const ProcessOptions& options = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    /// Polls standard output until it holds text; false after ten seconds or when the child has ended.
    [[nodiscard]] bool WaitForOutput(const std::string& text) const;
    void Signal(int signal_number) const;
    ProcessResult Wait();
    /// Like Wait, but kills the child after the given seconds; term_signal is then SIGKILL.
    ProcessResult Wait(int seconds);
    /// The child's process id, for looking at it from outside while it runs.
    [[nodiscard]] pid_t Pid() const noexcept { return pid_; }

private:
    TempDir io_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int held_writer_ = -1;
};

/// The signals whose default action ends a process and that a process can catch, as the system's
/// signal table lists them, except SIGPIPE and SIGXFSZ (ignored by the tools) and the ones that report a
/// fault of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT).
std::vector<int> TerminatingSignals();

}  // namespace vorrel::test
