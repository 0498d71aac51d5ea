// Runs a built executable as a user would: arguments, bytes on standard input, captured output.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vorrel::test {

struct ProcessResult {
    int exit_code = -1;    // -1 when ended by a signal
    int term_signal = 0;
    std::string out, err;
};

struct ProcessOptions {
    std::string cwd;
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    mode_t umask_value = 022;
    bool stdin_pipe = false;    // the bytes reach standard input through a pipe, not a file
    bool close_stdin = false;   // start with descriptor 0 closed instead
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

private:
    TempDir io_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace vorrel::test
