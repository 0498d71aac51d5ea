// The platform of a POSIX build.
#include "command/platform/ConsolePosix.h"
#include "command/platform/FilesPosix.h"
#include "command/platform/MessageBox.h"
#include "command/platform/RandomPosix.h"
#include "command/platform/Signals.h"
#include "command/Messages.h"

namespace vorrel {

namespace {

// Holds no state of its own: each override forwards to a free function, and the caught signal
// lives in a variable shared by the whole process.
class PosixPlatform final : public Platform {
public:
    // Installed on construction, so a termination signal during a later passphrase read or file
    // write is recorded instead of ending the process at once.
    PosixPlatform() { InstallSignalHandlers(); }
    void WriteText(std::string_view text) override { WriteStandardOutput(text); }
    void ShowMessage(std::string_view text) override { ShowMessageBox(text, kMessageCaption); }
    bool FileExists(const std::string& path) override { return PosixFileExists(path); }
    ReadOutcome ReadPassphrase(SecureBytes& passphrase) override {
        return ReadPassphraseFromStandardInput(passphrase);
    }
    std::unique_ptr<Stream> OpenInput(const std::string& path) override { return PosixOpenInput(path); }
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override { return PosixCreateOutput(path); }
    // Nothing resets the flag, so after the first signal every later call returns that same
    // number.
    int PendingSignal() override { return CaughtSignal(); }
    void WriteErrorText(std::string_view text) override { WriteStandardError(text); }
    // The qualifier is needed: without it the name would find this member and call itself without
    // end.
    bool StandardInputIsTerminal() override { return vorrel::StandardInputIsTerminal(); }
    void RandomBytes(std::span<uint8_t> buffer) override { PosixRandomBytes(buffer); }
    std::unique_ptr<OutputFile> CreateNewOutput(const std::string& path) override {
        return PosixCreateNewOutput(path);
    }
};

}  // namespace

std::unique_ptr<Platform> CreateSystemPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace vorrel
