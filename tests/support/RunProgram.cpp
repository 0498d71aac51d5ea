/*
 * Forks a child whose three standard streams are pipes, then feeds and drains them in one poll
 * loop until both output pipes reach end of file. Only then is the child reaped and its wait
 * status turned into an exit code. Setup failures and a silent child are reported as test
 * failures, and the caller still gets a result.
 */
#include "support/RunProgram.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace vorrel::test {

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe(fd) != 0) ADD_FAILURE() << "pipe failed";
    }
    ~Pipe() {
        for (int f : fd) Close(f);
    }
    // Takes the descriptor by reference and sets it to -1, so closing an end early and again in
    // the destructor is harmless.
    static void Close(int& f) {
        if (f >= 0) close(f);
        f = -1;
    }
};

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::string& folder) {
    ProgramResult result;
    Pipe in, out, err;
    // Built before the fork because growing a vector allocates, which the child must not do. The
    // pointers borrow from program and args.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(in.fd[0], STDIN_FILENO);
        dup2(out.fd[1], STDOUT_FILENO);
        dup2(err.fd[1], STDERR_FILENO);
        // Comes before execv, so a relative program path is resolved from folder.
        if (chdir(folder.c_str()) != 0) _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held a write end of out or err, read would never return 0 and the loop
    // would not end.
    Pipe::Close(in.fd[0]);
    Pipe::Close(out.fd[1]);
    Pipe::Close(err.fd[1]);

    // The child's output is drained while its input is written, so neither side can block the other.
    const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    if (input.empty()) Pipe::Close(in.fd[1]);
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        // poll skips negative descriptors, so closed pipes can stay in the array.
        pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
        if (poll(fds, 3, 10000) <= 0) {
            ADD_FAILURE() << program << " gave no output for 10 s";
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too: the read that returns 0 is what closes the pipe and lets the
            // loop finish.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                Pipe::Close(i == 0 ? out.fd[0] : err.fd[0]);
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = (fds[2].revents & POLLOUT) != 0
                                  ? write(in.fd[1], input.data() + written, input.size() - written)
                                  : -1;
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n <= 0 || written == input.size()) Pipe::Close(in.fd[1]);
        }
    }
    Pipe::Close(in.fd[1]);
    std::signal(SIGPIPE, old_pipe);

    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "waitpid failed";
    } else if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // SIGKILL, signal 9, gives 137.
        result.exit_code = 128 + WTERMSIG(status);
    }
    return result;
}

}  // namespace vorrel::test
