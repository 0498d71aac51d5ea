// The one general failure report every command runs inside.
#pragma once

#include <functional>
#include <string>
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

}  // namespace vorrel
