// The command-line surface every companion tool shares: GNU-style options, --help, --version, "--" and the
// form of a usage error.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/platform/Platform.h"

namespace vorrel {

/// The project version the tools report, from the build.
[[nodiscard]] std::string_view ToolVersion() noexcept;

/// --version's answer: "<tool> <version>" and a line break.
[[nodiscard]] std::string VersionText(std::string_view tool);

/// Writes "<tool>: <reason>" and "Try '<tool> --help' for more information." on standard error and returns
/// status, the tool's documented code for a usage error.
int ToolUsageError(Platform& platform, std::string_view tool, std::string_view reason, int status);

/// One option a tool takes.
struct ToolOption {
    const char* long_name;  ///< "help" for --help
    char short_name;        ///< 'h' for -h; 0 for none
    bool takes_value;
    int key;  ///< the tool's own name for it, handed back to the handler
};

/// Called for each option as it is met, with its value (empty when it takes none); returns the usage error,
/// or an empty string when the option is usable.
using ToolOptionHandler = std::function<std::string(int key, const std::string& value)>;

/// The command line read GNU style: long options may be abbreviated while unambiguous and take their value
/// as --name=VALUE or as the next word; short ones may be grouped (-rn) and take theirs attached (-j4) or
/// next. "--" ends the options; "-" alone and every word after "--" are operands. Returns the operands in
/// order, or sets error to the first usage error (the handler's or the line's) and stops there.
[[nodiscard]] std::vector<std::string> ReadToolOptions(const std::vector<std::string>& args,
                                                       std::span<const ToolOption> table,
                                                       const ToolOptionHandler& handle, std::string& error);

/// What a tool says for --help: its synopsis, what it does and its own options.
struct ToolHelp {
    std::string_view tool;      ///< "vorrel-encrypt"
    std::string_view synopsis;  ///< "file.ext /cipher [/cbc]"
    std::string_view summary;   ///< one or more lines, each ending in a line break
    bool lists_ciphers;         ///< the cipher options follow the summary
    bool takes_quiet = false;   ///< -q/--quiet: no progress lines
};

/// The operands of a tool whose only options are -h/--help and -V/--version (and -q/--quiet where the help
/// says so), or the exit code when the
/// line is answered instead: 0 after the first of --help and --version given is answered on standard
/// output, or kExitUsage after a usage error (an unknown option) on standard error.
struct ToolArguments {
    std::vector<std::string> operands;
    std::optional<int> exit_code;
    bool quiet = false;
};
[[nodiscard]] ToolArguments ReadToolArguments(const std::vector<std::string>& args, const ToolHelp& help,
                                              Platform& platform);

/// The cipher options this build decrypts, one a line, each indented by two spaces.
[[nodiscard]] std::string CipherOptionLines();

}  // namespace vorrel
