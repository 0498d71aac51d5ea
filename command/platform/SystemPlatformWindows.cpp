// The platform of a Windows build.
#include "command/platform/MessageBox.h"
#include "command/platform/PlatformWindows.h"
#include "format/Messages.h"

namespace vorrel {

namespace {

class WindowsPlatform final : public Platform {
public:
    WindowsPlatform() { InstallConsoleEventHandler(); }
    void WriteText(std::string_view text) override { WindowsWriteStandardOutput(text); }
    int WriteResultText(std::string_view text) override { return WindowsWriteStandardOutputChecked(text); }
    void ShowMessage(std::string_view text) override { ShowMessageBox(text, kMessageCaption); }
    bool FileExists(const std::string& path) override { return WindowsFileExists(path); }
    std::string WhyNoFile(const std::string& path) override { return WindowsWhyNoFile(path); }
    ReadOutcome ReadPassphrase(SecureBytes& passphrase) override { return WindowsReadPassphrase(passphrase); }
    std::unique_ptr<Stream> OpenInput(const std::string& path) override { return WindowsOpenInput(path); }
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override { return WindowsCreateOutput(path); }
    int PendingSignal() override { return CaughtConsoleEvent(); }
    void WriteErrorText(std::string_view text) override { WindowsWriteStandardError(text); }
    bool StandardInputIsTerminal() override { return WindowsStandardInputIsConsole(); }
    void RandomBytes(std::span<uint8_t> buffer) override { WindowsRandomBytes(buffer); }
    std::unique_ptr<OutputFile> CreateNewOutput(const std::string& path) override {
        return WindowsCreateNewOutput(path);
    }
    OutputTerminal StandardOutputTerminal() override { return WindowsStandardOutputTerminal(); }
    bool StandardErrorIsTerminal() override { return WindowsStandardErrorIsConsole(); }
    std::unique_ptr<Stream> TakeStandardOutput() override {
        std::unique_ptr<Stream> output = WindowsStandardOutputStream();
        WindowsMoveTextToStandardError();
        return output;
    }
};

}  // namespace

// The handler is already in place when the caller receives the object.
std::unique_ptr<Platform> CreateSystemPlatform() { return std::make_unique<WindowsPlatform>(); }

}  // namespace vorrel
