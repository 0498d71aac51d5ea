// vorrel: decrypts one file written by the companion encryption tool.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/DecryptRun.h"
#include "command/ToolInfo.h"
#include "command/platform/Start.h"
#include "format/CipherOptions.h"

int main(int argc, char** argv) {
    return vorrel::RunTool(argc, argv, [](const std::vector<std::string>& args, vorrel::Platform& platform) {
        const vorrel::AlgorithmsScope algorithms;
        // A lone --help or --version only: every other argument list keeps its original meaning.
        if (args.size() == 1 && args[0] == "--help") {
            platform.WriteText(vorrel::UsageText());
            return 0;
        }
        if (args.size() == 1 && args[0] == "--version") {
            platform.WriteText("vorrel " + std::string(vorrel::ToolVersion()) + "\n");
            return 0;
        }
        return vorrel::RunDecryptCommand(args, platform);
    });
}
