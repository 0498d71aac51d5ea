// The outcome of each file, as a report line, a console line and a count in the summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

/// A name or message for a terminal or a log: valid UTF-8 is kept, and every byte of a control character (C0,
/// DEL, C1, the bidirectional and line separator controls) or not part of valid UTF-8 is written as \xHH, a
/// backslash as \\. No byte of it can move the cursor, colour the terminal or start a line.
[[nodiscard]] std::string DisplayText(std::string_view bytes);

/// One report line: path, status, option (null when none), cbc (null when no option), output (null when
/// none), bytes, message; with --pipe-to's command run, then "command": {"exit": N} or {"signal": N}.
[[nodiscard]] std::string ReportLine(const FileResult& result);

/// A line that ReportLine wrote (an unknown field or one out of place is refused); nullopt when it is none.
[[nodiscard]] std::optional<FileResult> ParseReportLine(std::string_view line);

/// For a file this run skips because its output exists: what an earlier run's report line knew of it (the
/// option, mode, bytes and its notes, such as which passphrase opened it), when it names the same output.
void CarryEarlier(const FileResult& earlier, FileResult& skipped);

/// The console line(s) of a finished file, each ending in a line break; names and messages as DisplayText,
/// the commands of an ambiguous file as they are unless they hold a byte that needs an escape.
[[nodiscard]] std::string ConsoleLines(const FileResult& result, bool dry_run);

struct Tally {
    uint64_t counts[5] = {};
    uint64_t bytes = 0;
    std::vector<std::pair<std::size_t, std::string>> failures;  ///< the file's place in the run, "path: reason"
    void Add(const FileResult& result, std::size_t order);
};

/// "recovered R, skipped S, ambiguous A, no-match M, failed F" and, below it, each failure with its reason in
/// the order of the run's files.
[[nodiscard]] std::string SummaryText(const Tally& tally, bool dry_run);

}  // namespace vorrel::recover
