// Piped commands on POSIX.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "command/platform/PipedCommand.h"

namespace vorrel {

/// The path that running `program` would execute: itself when it holds a '/', else the first executable
/// of that name in PATH; empty, with the reason, when there is none.
[[nodiscard]] std::string FindProgram(const std::string& program, std::string& reason);

/// Runs argv (argv[0] looked up as FindProgram does; no shell) with standard input a pipe from this
/// process and standard output and error this process's. The command gets this process's environment,
/// the signal actions this process started with (SIGPIPE's default, usually) and an empty signal mask,
/// and no descriptor but 0, 1 and 2. Throws
/// ECommandError when it cannot be started.
[[nodiscard]] std::unique_ptr<PipedCommand> StartPipedCommand(const std::vector<std::string>& argv);

}  // namespace vorrel
