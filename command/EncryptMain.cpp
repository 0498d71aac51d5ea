// vorrel-encrypt: writes file.ext.enc, which vorrel decrypts back to file.ext.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/EncryptRun.h"

int main(int argc, char** argv) {
    vorrel::AlgorithmsScope algorithms;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::unique_ptr<vorrel::Platform> platform = vorrel::CreateSystemPlatform();
    return vorrel::RunEncryptCommand(args, *platform);
}
