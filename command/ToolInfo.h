// --help and --version, answered the same way by every tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/platform/Platform.h"

namespace vorrel {

/// The project version the tools report, from the build.
[[nodiscard]] std::string_view ToolVersion() noexcept;

/// What a tool says for --help: its synopsis, what it does and its own options.
struct ToolHelp {
    std::string_view tool;      ///< "vorrel-encrypt"
    std::string_view synopsis;  ///< "file.ext /cipher [/cbc]"
    std::string_view summary;   ///< one or more lines, each ending in a line break
    bool lists_ciphers;         ///< the cipher options follow the summary
};

/// Answers --help (usage on standard output) or --version ("<tool> <version>") when either is among the
/// arguments before a lone "--", GNU style, and returns the exit code 0; otherwise nothing is written.
[[nodiscard]] std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& args, const ToolHelp& help,
                                                     Platform& platform);

/// The cipher options this build decrypts, one a line, each indented by two spaces.
[[nodiscard]] std::string CipherOptionLines();

}  // namespace vorrel
