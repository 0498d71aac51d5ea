// Writes a file in the command's format from a plaintext, with a verifier half the caller chooses:
// the bundled example and the tests' inputs are made with it. The passphrase is one line on standard input.
#include <cstdio>
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/CommandLine.h"
#include "command/DecryptRun.h"
#include "command/ExitCodes.h"
#include "framework/Registry.h"

int main(int argc, char** argv) {
    using namespace vorrel;
    if (argc < 5) {
        (void)std::fputs("usage: vorrel-makesample plain.in file.enc /cipher cfb|cbc [verifier-half-hex]\n", stderr);
        return kExitUsage;
    }
    AlgorithmsScope algorithms;
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(SelectCipherId(argv[3]));
    if (!cipher) {
        (void)std::fputs("unknown cipher\n", stderr);
        return kExitUnknownCipher;
    }
    std::array<uint8_t, 8> half{0x76, 0x6F, 0x72, 0x72, 0x65, 0x6C, 0x00, 0x01};
    if (argc > 5 && std::string(argv[5]).size() == 16) {
        for (std::size_t i = 0; i < 8; ++i) half[i] = static_cast<uint8_t>(std::stoul(std::string(argv[5]).substr(2 * i, 2), nullptr, 16));
    }
    const std::unique_ptr<Platform> platform = CreateSystemPlatform();
    SecureBytes passphrase;
    if (platform->ReadPassphrase(passphrase) != ReadOutcome::kDone) return kExitFailure;
    try {
        std::unique_ptr<Stream> in = platform->OpenInput(argv[1]);
        std::unique_ptr<OutputFile> out = platform->CreateOutput(argv[2]);
        const uint8_t mode = ModeFromArgument(std::string(argv[4]) == "cbc" ? "/cbc" : "");
        EncryptToFormat(*cipher, std::span<const uint8_t>(passphrase.data(), passphrase.size()), mode, half, *in, *out);
        out->Commit();
    } catch (const Exception& e) {
        (void)std::fprintf(stderr, "%s\n", e.what());
        return kExitFailure;
    }
    return kExitOk;
}
