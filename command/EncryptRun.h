// vorrel-encrypt's run: arguments to exit code, over an abstract platform.
#pragma once

#include <string>
#include <vector>

#include "command/Pipeline.h"
#include "command/platform/Platform.h"

namespace vorrel {

/// vorrel-encrypt, args without the program name: "file.ext /cipher [/cbc]" writes file.ext.enc for vorrel.
/// The verifier half comes from the platform's random source. Its failure report goes to standard error.
[[nodiscard]] int RunEncryptCommand(const std::vector<std::string>& args, Platform& platform);
/// The same with the body's settings: large inputs are read ahead and written behind.
[[nodiscard]] int RunEncryptCommand(const std::vector<std::string>& args, Platform& platform,
                                    const BodySettings& settings);

}  // namespace vorrel
