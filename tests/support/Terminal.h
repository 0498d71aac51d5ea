// Runs a built executable on a pseudo-terminal the test opens itself; never touches the caller's terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vorrel::test {

class PseudoTerminalRun {
public:
    /// columns: the terminal's width as TIOCGWINSZ reports it; 0 leaves the system's default.
    explicit PseudoTerminalRun(const std::vector<std::string>& args, unsigned short columns = 0);
    ~PseudoTerminalRun();
    PseudoTerminalRun(const PseudoTerminalRun&) = delete;
    PseudoTerminalRun& operator=(const PseudoTerminalRun&) = delete;

    [[nodiscard]] bool Started() const { return master_ >= 0 && pid_ > 0; }
    /// Reads the terminal until text appears (after what earlier waits consumed) or the seconds pass.
    bool WaitFor(const std::string& text, int seconds = 10);
    /// Where the next WaitFor starts looking in Seen().
    [[nodiscard]] std::size_t Position() const { return waited_; }
    /// The prompt is written just before echo goes off: gives the child a moment.
    [[nodiscard]] bool EchoTurnsOff() const;
    [[nodiscard]] bool EchoOn() const;
    void Type(const std::string& text) const;
    void Signal(int signal_number) const;
    /// The exit code, or minus the signal that ended the child.
    int Wait();
    [[nodiscard]] const std::string& Seen() const { return seen_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string seen_;
    std::size_t waited_ = 0;  // where the next WaitFor starts looking
};

}  // namespace vorrel::test
