// Writes a file in the command's format from a plaintext, with a verifier half the caller chooses:
// the bundled example and the tests' inputs are made with it. The passphrase is one line on standard input.
#include <array>
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/ExitCodes.h"
#include "command/platform/Start.h"
#include "format/CipherOptions.h"
#include "format/FileFormat.h"
#include "framework/Registry.h"

namespace {

// Arguments and cipher are checked before the passphrase is read, so a mistake there ends the run
// without waiting for input or creating the output.
int MakeSample(const std::vector<std::string>& args, vorrel::Platform& platform) {
    using namespace vorrel;
    if (args.size() < 4) {
        platform.WriteErrorText("usage: vorrel-makesample plain.in file.enc /cipher cfb|cbc [verifier-half-hex]\n");
        return kExitUsage;
    }
    // Declared before the cipher and therefore destroyed after it.
    const AlgorithmsScope algorithms;
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(SelectCipherId(args[2]));
    if (!cipher) {
        platform.WriteErrorText("unknown cipher\n");
        return kExitUnknownCipher;
    }
    // The half used when the caller gives none.
    std::array<uint8_t, 8> half{0x76, 0x6F, 0x72, 0x72, 0x65, 0x6C, 0x00, 0x01};
    if (args.size() > 4 && args[4].size() == 16) {
        // Two hex digits make one byte: for i = 3 the digits at positions 6 and 7 fill half[3].
        for (std::size_t i = 0; i < 8; ++i)
            half[i] = static_cast<uint8_t>(std::stoul(args[4].substr(2 * i, 2), nullptr, 16));
    }
    try {
        SecureBytes passphrase;
        if (platform.ReadPassphrase(passphrase) != ReadOutcome::kDone)
            return kExitSignalBase + platform.PendingSignal();
        std::unique_ptr<Stream> in = platform.OpenInput(args[0]);
        std::unique_ptr<OutputFile> out = platform.CreateOutput(args[1]);
        const uint8_t mode = ModeFromArgument(args[3] == "cbc" ? "/cbc" : "");
        EncryptToFormat(*cipher, std::span<const uint8_t>(passphrase.data(), passphrase.size()), mode, half, *in, *out);
        // Checked before Commit, so a run that was interrupted during encryption returns without
        // committing its output.
        if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
        out->Commit();
    } catch (const Exception& e) {
        // A pending signal goes before the exception: the exit code then reports the signal, and
        // no message is written.
        if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
        platform.WriteErrorText(std::string(e.what()) + "\n");
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) { return vorrel::RunTool(argc, argv, MakeSample); }
