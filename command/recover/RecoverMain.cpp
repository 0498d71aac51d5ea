// vorrel-recover: finds and decrypts every file of this format under the given paths.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/recover/RecoverRun.h"

int main(int argc, char** argv) {
    vorrel::AlgorithmsScope algorithms;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::unique_ptr<vorrel::Platform> platform = vorrel::CreateSystemPlatform();
    const std::unique_ptr<vorrel::recover::FileTree> tree = vorrel::recover::CreateSystemFileTree();
    return vorrel::recover::RunRecoverCommand(args, *platform, *tree);
}
