// vorrel-encrypt: writes file.ext.enc, which vorrel decrypts back to file.ext.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/EncryptRun.h"
#include "command/platform/Start.h"

int main(int argc, char** argv) {
    return vorrel::RunTool(argc, argv, [](const std::vector<std::string>& args, vorrel::Platform& platform) {
        const vorrel::AlgorithmsScope algorithms;
        return vorrel::RunEncryptCommand(args, platform);
    });
}
