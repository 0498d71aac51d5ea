// vorrel-identify: names the option and mode that decrypt a file, from its passphrase.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/IdentifyRun.h"

int main(int argc, char** argv) {
    vorrel::AlgorithmsScope algorithms;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::unique_ptr<vorrel::Platform> platform = vorrel::CreateSystemPlatform();
    return vorrel::RunIdentifyCommand(args, *platform);
}
