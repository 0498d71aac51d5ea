// The platform of a POSIX build.
#include <mutex>
#include <string>

#include "command/platform/ConsolePosix.h"
#include "command/platform/FilesPosix.h"
#include "command/platform/MessageBox.h"
#include "command/platform/RandomPosix.h"
#include "command/platform/Signals.h"
#include "format/Messages.h"

namespace vorrel {

namespace {

class PosixPlatform final : public Platform {
public:
    PosixPlatform() { InstallSignalHandlers(); }
    void WriteText(std::string_view text) override {
        WriteStandardOutput(text);
        Shown(text);
    }
    int WriteResultText(std::string_view text) override {
        const int error = WriteStandardOutputChecked(text);
        // Whole lines (candidates among them) are not kept: only that the line ended.
        Shown(!text.empty() && text.back() == '\n' ? std::string_view("\n") : text);
        return error;
    }
    void ShowMessage(std::string_view text) override { ShowMessageBox(text, kMessageCaption); }
    bool FileExists(const std::string& path) override { return PosixFileExists(path); }
    std::string WhyNoFile(const std::string& path) override { return PosixWhyNoFile(path); }
    ReadOutcome ReadPassphrase(SecureBytes& passphrase) override {
        std::string prompt;
        {
            const std::lock_guard lock(current_line_mutex_);
            prompt.swap(current_line_);  // a terminal gets a line break after the passphrase
        }
        return ReadPassphraseFromStandardInput(passphrase, prompt);
    }
    std::unique_ptr<Stream> OpenInput(const std::string& path) override { return PosixOpenInput(path); }
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override { return PosixCreateOutput(path); }
    int PendingSignal() override { return CaughtSignal(); }
    void WriteErrorText(std::string_view text) override { WriteStandardError(text); }
    bool StandardInputIsTerminal() override { return vorrel::StandardInputIsTerminal(); }
    void RandomBytes(std::span<uint8_t> buffer) override { PosixRandomBytes(buffer); }
    std::unique_ptr<OutputFile> CreateNewOutput(const std::string& path) override { return PosixCreateNewOutput(path); }
    OutputTerminal StandardOutputTerminal() override { return StandardOutputTerminalInfo(); }
    bool StandardErrorIsTerminal() override { return vorrel::StandardErrorIsTerminal(); }
    bool RegularFileExists(const std::string& path) override { return PosixRegularFileExists(path); }
    std::unique_ptr<Stream> TakeStandardOutput() override {
        // Closed at the start, it is the null device: the plaintext would vanish with a success.
        if (StandardOutputWasClosed()) throw EFCreateError(kStandardOutputName, "it was closed");
        std::unique_ptr<Stream> output = PosixStandardOutputStream();
        MoveTextToStandardError();
        return output;
    }

private:
    // The last line shown, its line break included, is the prompt a stopped and continued read shows again.
    // Progress may come from a writer thread.
    void Shown(std::string_view text) {
        const std::lock_guard lock(current_line_mutex_);
        const std::size_t inner = text.empty() ? std::string_view::npos : text.substr(0, text.size() - 1).rfind('\n');
        if (inner != std::string_view::npos) {
            current_line_.assign(text.substr(inner + 1));
        } else if (!current_line_.empty() && current_line_.back() == '\n') {
            current_line_.assign(text);
        } else {
            current_line_.append(text);
        }
    }

    std::mutex current_line_mutex_;
    std::string current_line_;
};

}  // namespace

std::unique_ptr<Platform> CreateSystemPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace vorrel
