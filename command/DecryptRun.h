// The command's run: arguments to exit code, over an abstract platform.
#pragma once

#include <string>
#include <vector>

#include "command/FailureReport.h"
#include "command/Pipeline.h"
#include "command/platform/Platform.h"
#include "format/FileFormat.h"

namespace vorrel {

/// The whole command, args without the program name, inside the general failure report. Large bodies are
/// read ahead, written behind and, in CBC and block CFB, decrypted on several threads as the settings allow,
/// with the output, lines and ends of the one-threaded loop.
[[nodiscard]] int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform);
[[nodiscard]] int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform,
                                    const BodySettings& settings);

}  // namespace vorrel
