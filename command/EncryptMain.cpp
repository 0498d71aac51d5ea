// vorrel-encrypt: writes file.ext.enc, which vorrel decrypts back to file.ext.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/EncryptRun.h"
#include "command/ToolInfo.h"
#include "command/platform/Start.h"

// Starts the encrypting command: RunTool hands the lambda its arguments and platform,
// ReadToolArguments splits off what the common options settle, and RunEncryptCommand gets the
// remaining operands with the body settings.
int main(int argc, char** argv) {
    return vorrel::RunTool(argc, argv, [](const std::vector<std::string>& args, vorrel::Platform& platform) {
        // Declared first so that it outlives every cipher lookup and use in the run below.
        const vorrel::AlgorithmsScope algorithms;
        static constexpr vorrel::ToolHelp kHelp{
            "vorrel-encrypt", "file.ext /cipher [/cbc]",
            "Encrypts file.ext into file.ext.enc, which vorrel decrypts with the same option and mode.\n"
            "The passphrase is asked on a terminal (twice), or read as the first line of standard input.\n"
            "An existing file.ext.enc is never replaced.\n",
            true, true};
        const vorrel::ToolArguments line = vorrel::ReadToolArguments(args, kHelp, platform);
        // A set exit code means the arguments alone settled the run, so no encryption starts.
        if (line.exit_code) return *line.exit_code;
        vorrel::BodySettings settings;
        settings.quiet = line.quiet;
        return vorrel::RunEncryptCommand(line.operands, platform, settings);
    });
}
