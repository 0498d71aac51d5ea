// vorrel: decrypts one file written by the companion encryption tool.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/DecryptRun.h"
#include "command/platform/Start.h"
#include "format/CipherOptions.h"

int main(int argc, char** argv) {
    return vorrel::RunTool(argc, argv, [](const std::vector<std::string>& args, vorrel::Platform& platform) {
        const vorrel::AlgorithmsScope algorithms;
        return vorrel::RunDecryptCommand(args, platform);
    });
}
