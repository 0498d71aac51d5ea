/*
 * Turns a run's byte counts into progress text and hands it to the platform to write.
 * ProgressMeter settles its form once, when it is built: silent, a percent line per Advance, or
 * one line redrawn in place. Advance stores the count, Draw works out rate and time left from it
 * and from the start time, and TerminalLine adds the characters that replace the previous line.
 * Complete takes no count and draws from the last one stored, so the final Advance has to come
 * before it.
 */
#include "command/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "format/FileFormat.h"

namespace vorrel {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr const char* kClearToEnd = "\x1b[K";

}  // namespace

std::string TerminalLine::Redraw(std::string_view text) {
    // The last column stays free: writing there moves some terminals to the next line.
    if (terminal_.columns > 0) text = text.substr(0, static_cast<std::size_t>(terminal_.columns - 1));
    std::string out = "\r";
    if (terminal_.escapes) out += kClearToEnd;
    out += text;
    // Without escapes, spaces overwrite the leftovers: 15 characters after a line of 20 get 5
    // spaces. Both lengths were taken after the cut, so the padding stays within the width too.
    if (!terminal_.escapes && shown_ > text.size()) out.append(shown_ - text.size(), ' ');
    shown_ = text.size();
    return out;
}

std::string TerminalLine::Clear() {
    std::string out = "\r";
    if (terminal_.escapes) {
        out += kClearToEnd;
    } else if (shown_ > 0) {
        out.append(shown_, ' ');
        out += '\r';
    }
    shown_ = 0;
    return out;
}

std::string Megabytes(uint64_t bytes) {
    char text[32];
    (void)std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Rounds to whole seconds before splitting them, so 59.6 gives 1:00 and not 0:60; 3725 gives
// 1:02:05.
std::string Duration(double seconds) {
    // Clamped: a rate near zero at the start must not overflow the conversion.
    const auto whole = static_cast<uint64_t>(std::llround(std::clamp(seconds, 0.0, 1e7)));
    char text[32];
    if (whole >= 3600) {
        (void)std::snprintf(text, sizeof(text), "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                            static_cast<unsigned long long>(whole / 60 % 60),
                            static_cast<unsigned long long>(whole % 60));
    } else {
        (void)std::snprintf(text, sizeof(text), "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                            static_cast<unsigned long long>(whole % 60));
    }
    return text;
}

// A quiet run does not query the platform for its terminal, since the form is kNone whatever the
// answer.
ProgressMeter::ProgressMeter(Platform& platform, uint64_t total, bool quiet)
    : ProgressMeter(platform, total, quiet, quiet ? OutputTerminal{} : platform.StandardOutputTerminal()) {}

ProgressMeter::ProgressMeter(Platform& platform, uint64_t total, bool quiet, const OutputTerminal& terminal)
    : platform_(platform),
      total_(total),
      form_(quiet               ? Form::kNone
            : terminal.terminal ? Form::kRedrawn
                                : Form::kLines),
      line_(terminal),
      start_(std::chrono::steady_clock::now()) {}

ProgressMeter::~ProgressMeter() {
    // Interrupted or failed: what follows (a report, the shell's prompt) starts on a line of its own.
    if (form_ != Form::kRedrawn || !drawn_) return;
    // Destructors are noexcept by default, so an exception leaving this one would end the process.
    try {
        platform_.WriteText("\n");
    } catch (...) {  // NOLINT(bugprone-empty-catch): progress is not worth the run
    }
}

void ProgressMeter::Advance(uint64_t done) {
    done_ = done;
    if (form_ == Form::kLines) {
        platform_.WriteText(std::to_string(ProgressPercent(done, total_)) + "\n");
    } else if (form_ == Form::kRedrawn) {
        const auto now = std::chrono::steady_clock::now();
        // The first call draws at once. One that comes too soon after a draw only updates done_,
        // which the next draw or Complete then shows.
        if (!drawn_ || now - last_draw_ >= kRedrawInterval) Draw(now, false);
    }
}

void ProgressMeter::Complete() {
    if (form_ != Form::kRedrawn) return;
    Draw(std::chrono::steady_clock::now(), true);
    platform_.WriteText("\n");
    // Keeps the destructor from adding a second line break.
    drawn_ = false;
}

void ProgressMeter::Draw(std::chrono::steady_clock::time_point now, bool complete) {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    std::string text;
    if (total_ > 0) {
        text = std::to_string(complete ? 100 : ProgressPercent(done_, total_)) + "% of " + Megabytes(total_);
    } else {
        text = Megabytes(done_);  // a pipe: no total to measure against
    }
    char speed[32];
    (void)std::snprintf(speed, sizeof(speed), ", %.1f MB/s", rate / 1e6);
    text += speed;
    if (complete) {
        text += ", " + Duration(seconds);
    } else if (total_ > done_ && rate > 0) {
        text += ", " + Duration(static_cast<double>(total_ - done_) / rate) + " left";
    }
    platform_.WriteText(line_.Redraw(text));
    last_draw_ = now;
    drawn_ = true;
}

}  // namespace vorrel
