/*
 * Reads the command line for the companion tools and writes their help, version and usage errors.
 * ReadToolOptions is the general parser: it walks the words once, looks options up in the caller's
 * table and passes each to a handler, and it reports the first error through a string.
 * ReadToolArguments runs it with the shared table of help, version and quiet, then decides whether
 * the line is already answered. A caller has to look at exit_code before it uses the operands.
 */
#include "command/ToolInfo.h"

#include <algorithm>

#include "command/ExitCodes.h"
#include "format/CipherOptions.h"
#include "framework/Registry.h"

#ifndef VORREL_VERSION
#error "VORREL_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace vorrel {

std::string_view ToolVersion() noexcept { return VORREL_VERSION; }

std::string VersionText(std::string_view tool) {
    std::string text(tool);
    text += ' ';
    text += ToolVersion();
    text += '\n';
    return text;
}

// The status is passed straight through, so a caller can report and return in one statement.
int ToolUsageError(Platform& platform, std::string_view tool, std::string_view reason, int status) {
    std::string text(tool);
    text += ": ";
    text += reason;
    text += "\nTry '";
    text += tool;
    text += " --help' for more information.\n";
    platform.WriteErrorText(text);
    return status;
}

std::string CipherOptionLines() {
    std::string lines;
    for (const CipherOption& entry : kCipherOptions) {
        // Creating the cipher is the test of whether this build has it; null leaves its option out
        // of the list.
        if (CreateCipherById(entry.id) == nullptr) continue;  // listed by the usage text only
        lines += "  ";
        lines += entry.option;
        lines += '\n';
    }
    return lines;
}

namespace {

// The option a long name or an unambiguous prefix of one names; null with the error set otherwise.
const ToolOption* FindLong(std::span<const ToolOption> table, const std::string& arg, const std::string& name,
                           std::string& error) {
    const ToolOption* found = nullptr;
    int prefix_matches = 0;
    for (const ToolOption& option : table) {
        const std::string_view long_name(option.long_name);
        // An exact name wins at once, even when it is also the start of a longer option met
        // earlier in the table.
        if (long_name == name) return &option;
        // An empty name, as in "--=x", would otherwise be a prefix of every option.
        if (!name.empty() && long_name.starts_with(name)) {
            found = &option;
            ++prefix_matches;
        }
    }
    if (found == nullptr) {
        error = "unrecognized option '" + arg + "'";
    } else if (prefix_matches > 1) {
        error = "option '" + arg + "' is ambiguous";
        // Cleared so that the caller needs to test only the pointer.
        found = nullptr;
    }
    return found;
}

}  // namespace

std::vector<std::string> ReadToolOptions(const std::vector<std::string>& args, std::span<const ToolOption> table,
                                         const ToolOptionHandler& handle, std::string& error) {
    std::vector<std::string> operands;
    error.clear();
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty word are too short to be options. Operands do not end the
        // options: "a -q b" yields a and b and still handles -q.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg[1] == '-') {
            // Only the first '=' separates, so "--name=a=b" has the value "a=b". For "--quiet=1"
            // it is at index 7, and the name is the 5 characters from index 2.
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const ToolOption* found = FindLong(table, arg, name, error);
            if (found == nullptr) return {};
            std::string value;
            if (found->takes_value) {
                // "--name=" counts as having a value, an empty one, and does not take the next
                // word.
                if (equals != std::string::npos) {
                    value = arg.substr(equals + 1);
                } else if (i + 1 < args.size()) {
                    // The next word is taken whatever it looks like, even "--" or another option;
                    // the increment keeps the loop from reading it again.
                    value = args[++i];
                } else {
                    error = "option '--" + std::string(found->long_name) + "' requires an argument";
                    return {};
                }
            } else if (equals != std::string::npos) {
                error = "option '--" + std::string(found->long_name) + "' doesn't allow an argument";
                return {};
            }
            // The handler runs as each option is met, so what it did for earlier options stands
            // when a later word is an error.
            error = handle(found->key, value);
            if (!error.empty()) return {};
            continue;
        }
        // Each letter is an option until one takes a value. In "-rn" both are handled; in "-j4",
        // where j takes a value, the rest of the word, "4", is that value.
        for (std::size_t c = 1; c < arg.size(); ++c) {
            const auto option =
                std::find_if(table.begin(), table.end(), [&](const ToolOption& o) { return o.short_name == arg[c]; });
            if (option == table.end()) {
                error = std::string("invalid option -- '") + arg[c] + "'";
                return {};
            }
            std::string value;
            if (option->takes_value) {
                if (c + 1 < arg.size()) {
                    value = arg.substr(c + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    error = std::string("option requires an argument -- '") + arg[c] + "'";
                    return {};
                }
                // The value used up the rest of the word, so this ends the loop over its letters
                // once the handler has run.
                c = arg.size();
            }
            error = handle(option->key, value);
            if (!error.empty()) return {};
        }
    }
    return operands;
}

namespace {

enum class Answer { kNone, kHelp, kVersion };
// Shares the key space of the table with the Answer values, so it must differ from each of them.
constexpr int kQuietKey = 3;

// Quiet has to stay last: ReadToolArguments drops it by passing only the first two entries.
constexpr ToolOption kHelpVersionAndQuiet[] = {
    {"help", 'h', false, static_cast<int>(Answer::kHelp)},
    {"version", 'V', false, static_cast<int>(Answer::kVersion)},
    {"quiet", 'q', false, kQuietKey},
};

std::string HelpText(const ToolHelp& help) {
    std::string text = "usage: ";
    text += help.tool;
    if (!help.synopsis.empty()) {
        text += ' ';
        text += help.synopsis;
    }
    text += "\n       ";
    text += help.tool;
    text += " -h | --help | -V | --version\n";
    // Added without a line break of its own, so the summary must end in one.
    text += help.summary;
    text +=
        "options:\n"
        "  -h, --help     print this help and exit\n"
        "  -V, --version  print the version and exit\n";
    if (help.takes_quiet) text += "  -q, --quiet    print no progress\n";
    text += "  --             end of the options: a later word beginning with '-' is a name\n";
    if (help.lists_ciphers) text += "cipher options:\n" + CipherOptionLines();
    return text;
}

}  // namespace

ToolArguments ReadToolArguments(const std::vector<std::string>& args, const ToolHelp& help, Platform& platform) {
    Answer answer = Answer::kNone;
    std::string error;
    ToolArguments result;
    const std::span<const ToolOption> table(kHelpVersionAndQuiet, help.takes_quiet ? 3 : 2);
    result.operands = ReadToolOptions(
        args, table,
        [&answer, &result](int key, const std::string&) {
            if (key == kQuietKey) {
                result.quiet = true;
            } else if (answer == Answer::kNone) {
                // Later requests are ignored: "--version --help" prints the version. The cast
                // relies on every key but kQuietKey being an Answer value.
                answer = static_cast<Answer>(key);
            }
            return std::string();
        },
        error);
    // The line is read up to its first error, so an answer set by then was asked for before it: as GNU
    // tools do, the first of them counts.
    if (answer != Answer::kNone) {
        platform.WriteText(answer == Answer::kHelp ? HelpText(help) : VersionText(help.tool));
        result.exit_code = kExitOk;
    } else if (!error.empty()) {
        result.exit_code = ToolUsageError(platform, help.tool, error, kExitUsage);
    }
    return result;
}

}  // namespace vorrel
