// vorrel-identify: names the option and mode that decrypt a file, from its passphrase.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/IdentifyRun.h"
#include "command/ToolInfo.h"
#include "command/platform/Start.h"

// Starts the identifying command: RunTool supplies arguments and platform, ReadToolArguments
// handles what needs no file, and RunIdentifyCommand searches with the operands left.
int main(int argc, char** argv) {
    return vorrel::RunTool(argc, argv, [](const std::vector<std::string>& args, vorrel::Platform& platform) {
        // Held until the search has returned, since the search creates ciphers throughout.
        const vorrel::AlgorithmsScope algorithms;
        static constexpr vorrel::ToolHelp kHelp{
            "vorrel-identify", "file.ext.enc",
            "Asks for the passphrase and prints each vorrel command line (option and mode) that decrypts\n"
            "the file, testing only its first 16 bytes. It never creates or changes a file.\n",
            false};
        const vorrel::ToolArguments line = vorrel::ReadToolArguments(args, kHelp, platform);
        // Set when the arguments alone decided the outcome; no passphrase is asked then.
        if (line.exit_code) return *line.exit_code;
        return vorrel::RunIdentifyCommand(line.operands, platform);
    });
}
