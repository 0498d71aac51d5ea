// The start of every tool: standard descriptors, signals, the platform, and the failures nobody caught.
#pragma once

#include <string>
#include <vector>

#include "command/platform/Platform.h"

namespace vorrel {

/// What a tool does once its process is ready: the arguments after the program name, and the platform.
using ToolBody = int (*)(const std::vector<std::string>& args, Platform& platform);

/// Exit code of a run that ran out of memory or could not start.
inline constexpr int kExitStartFailure = 1;

/// Runs body as the whole of main. First the process is kept from core files and, on Linux, marked not
/// dumpable (prctl), so no passphrase it reads can be dumped or read from outside. Then, before anything can
/// open a file, each of descriptors 0, 1 and 2
/// that is closed is opened on the null device (a closed standard input then reads as empty); then the
/// system platform is made, which catches the termination signals. Running out of memory anywhere ends
/// with "Out of memory" on standard error and kExitStartFailure, after unwinding has removed what the run
/// was writing; any other exception that reaches here ends the same way with its own text.
[[nodiscard]] int RunTool(int argc, char** argv, ToolBody body) noexcept;

}  // namespace vorrel
