// vorrel-recover: finds and decrypts every file of this format under the given paths.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/platform/Start.h"
#include "command/recover/RecoverRun.h"

int main(int argc, char** argv) {
    return vorrel::RunTool(argc, argv, [](const std::vector<std::string>& args, vorrel::Platform& platform) {
        const vorrel::AlgorithmsScope algorithms;
        const std::unique_ptr<vorrel::recover::FileTree> tree = vorrel::recover::CreateSystemFileTree();
        return vorrel::recover::RunRecoverCommand(args, platform, *tree);
    });
}
