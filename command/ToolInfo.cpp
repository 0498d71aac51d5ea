#include "command/ToolInfo.h"

#include <algorithm>

#include "format/CipherOptions.h"
#include "framework/Registry.h"

#ifndef VORREL_VERSION
#error "VORREL_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace vorrel {

std::string_view ToolVersion() noexcept { return VORREL_VERSION; }

std::string CipherOptionLines() {
    std::string lines;
    for (const CipherOption& entry : kCipherOptions) {
        if (CreateCipherById(entry.id) == nullptr) continue;  // listed by the usage text only
        lines += "  ";
        lines += entry.option;
        lines += '\n';
    }
    return lines;
}

std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& args, const ToolHelp& help, Platform& platform) {
    const auto end = std::find(args.begin(), args.end(), "--");
    const bool wants_help = std::find(args.begin(), end, "--help") != end;
    const bool wants_version = std::find(args.begin(), end, "--version") != end;
    if (!wants_help && !wants_version) return std::nullopt;
    std::string text;
    if (wants_help) {
        text += "usage: ";
        text += help.tool;
        if (!help.synopsis.empty()) {
            text += ' ';
            text += help.synopsis;
        }
        text += "\n       ";
        text += help.tool;
        text += " --help | --version\n";
        text += help.summary;
        if (help.lists_ciphers) text += "cipher options:\n" + CipherOptionLines();
    } else {
        text += help.tool;
        text += ' ';
        text += ToolVersion();
        text += '\n';
    }
    platform.WriteText(text);
    return 0;
}

}  // namespace vorrel
