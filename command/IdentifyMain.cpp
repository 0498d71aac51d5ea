// vorrel-identify: names the option and mode that decrypt a file, from its passphrase.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/IdentifyRun.h"
#include "command/platform/Start.h"

int main(int argc, char** argv) {
    return vorrel::RunTool(argc, argv, [](const std::vector<std::string>& args, vorrel::Platform& platform) {
        const vorrel::AlgorithmsScope algorithms;
        return vorrel::RunIdentifyCommand(args, platform);
    });
}
