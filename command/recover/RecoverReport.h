// The outcome of each file, as a report line, a console line and a count in the summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorrel::recover {

enum class FileStatus { kRecovered, kSkipped, kAmbiguous, kNoMatch, kFailed };

struct FileResult {
    std::string path;
    FileStatus status = FileStatus::kFailed;
    std::string option;  ///< empty when none was chosen
    bool cbc = false;
    std::string output;  ///< empty when there is none
    uint64_t bytes = 0;
    std::string message;
    std::vector<std::string> commands;  ///< for kAmbiguous: the vorrel commands that would decrypt it
    bool piped = false;                 ///< --pipe-to's command ran: how it ended follows
    int command_exit = -1;              ///< its exit status; -1 when a signal ended it
    int command_signal = 0;
};

[[nodiscard]] const char* StatusName(FileStatus status) noexcept;

/// A JSON text for the bytes: valid UTF-8 is kept, controls, quote and backslash escaped, and each byte that
/// is not part of valid UTF-8 written as the lone surrogate \udcXX, from which the byte can be recovered.
[[nodiscard]] std::string JsonString(const std::string& bytes);

/// One report line: path, status, option (null when none), cbc (null when no option), output (null when
/// none), bytes, message; with --pipe-to's command run, then "command": {"exit": N} or {"signal": N}.
[[nodiscard]] std::string ReportLine(const FileResult& result);

/// The console line(s) of a finished file, each ending in a line break.
[[nodiscard]] std::string ConsoleLines(const FileResult& result, bool dry_run);

struct Tally {
    uint64_t counts[5] = {};
    uint64_t bytes = 0;
    std::vector<std::string> failures;  ///< "path: reason"
    void Add(const FileResult& result);
};

/// "recovered R, skipped S, ambiguous A, no-match M, failed F" and, below it, each failure with its reason.
[[nodiscard]] std::string SummaryText(const Tally& tally, bool dry_run);

}  // namespace vorrel::recover
