// Progress of a run: the percent lines scripts read, or one line redrawn in place on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "command/platform/Platform.h"

namespace vorrel {

/// One line redrawn in place: each text cut to the terminal's width (a line that wraps cannot be redrawn)
/// and what was left of the one before cleared, by an escape code or, where TERM allows none, by spaces.
class TerminalLine {
public:
    explicit TerminalLine(const OutputTerminal& terminal) : terminal_(terminal) {}

    /// What to write to show text in place of the line now shown.
    [[nodiscard]] std::string Redraw(std::string_view text);
    /// What to write to blank the line and go back to its start, so a full line can be written there.
    [[nodiscard]] std::string Clear();

private:
    OutputTerminal terminal_;
    std::size_t shown_ = 0;  // columns of the line now shown
};

/// "1.5 MB"-style sizes and "1:05"-style times for the progress lines.
[[nodiscard]] std::string Megabytes(uint64_t bytes);
[[nodiscard]] std::string Duration(double seconds);

/// What the body reports after each slice it wrote: the callback through which a run shows its progress.
class BodyProgress {
public:
    virtual ~BodyProgress() = default;
    /// done bytes written so far.
    virtual void Advance(uint64_t done) = 0;
    /// The body is complete.
    virtual void Complete() = 0;
};

/// For a run that shows no progress of a body (vorrel-recover draws its own, per file).
class NoProgress final : public BodyProgress {
public:
    void Advance(uint64_t) override {}
    void Complete() override {}
};

/// The body's progress after each slice. Off a terminal a line of the percent, as scripts read it; on one
/// a line redrawn at most ten times a second with the percent, the rate and the time left, ended by a line
/// break when the body ends; nothing when quiet.
class ProgressMeter final : public BodyProgress {
public:
    ProgressMeter(Platform& platform, uint64_t total, bool quiet);
    ~ProgressMeter() override;
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    void Advance(uint64_t done) override;
    /// The redrawn line shows the end.
    void Complete() override;

private:
    ProgressMeter(Platform& platform, uint64_t total, bool quiet, const OutputTerminal& terminal);
    void Draw(std::chrono::steady_clock::time_point now, bool complete);

    enum class Form { kLines, kRedrawn, kNone };
    Platform& platform_;
    const uint64_t total_;
    const Form form_;
    TerminalLine line_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_{};
    uint64_t done_ = 0;
    bool drawn_ = false;
};

}  // namespace vorrel
