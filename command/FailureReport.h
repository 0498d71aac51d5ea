// The one general failure report every command runs inside.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/platform/Platform.h"

namespace vorrel {

/// Where a command's general failure report goes: vorrel keeps standard output, vorrel-encrypt uses
/// standard error.
enum class ReportTo { kOutput, kError };

/// Runs a command inside the one general failure report: an escaping failure is written as
/// "Exception <class>: <message>" and gives code 1, or 128 + n when signal n caused it. Running out of
/// memory passes through, for the start-up to report.
[[nodiscard]] int RunWithFailureReport(const std::function<int(const std::vector<std::string>&, Platform&)>& run,
                                       const std::vector<std::string>& args, Platform& platform,
                                       ReportTo report_to = ReportTo::kOutput);

/// The files a companion tool's run reads and writes, for naming them in its messages.
struct RunFiles {
    std::string input;
    std::string output;
};

/// What a failure says, naming the file and the reason where it is one on a file:
/// "cannot <verb> '<path>': <reason>"; otherwise its own text.
[[nodiscard]] std::string FailureText(const std::exception& failure);

/// A companion tool's message about a file: "<tool>: cannot <verb> '<path>': <reason>\n".
[[nodiscard]] std::string FileMessage(std::string_view tool, std::string_view verb, std::string_view path,
                                      std::string_view reason);
[[nodiscard]] std::string FileMessage(std::string_view tool, const EFileError& failure);

/// The message, as FileMessage with the system's reason, of a failure on one of files (opening, creating,
/// reading or writing it, or reading the passphrase); nothing for any other failure.
[[nodiscard]] std::optional<std::string> FileFailureMessage(std::string_view tool, const RunFiles& files,
                                                            const std::exception& failure);

/// The failure report of the companion tools, on standard error: a failure on one of files (opening,
/// creating, reading or writing it) as FileMessage, with the system's reason; any other as the general
/// report. Codes as RunWithFailureReport.
[[nodiscard]] int RunWithFileReport(std::string_view tool, const RunFiles& files,
                                    const std::function<int(const std::vector<std::string>&, Platform&)>& run,
                                    const std::vector<std::string>& args, Platform& platform);

}  // namespace vorrel
