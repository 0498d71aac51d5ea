// What vorrel-recover adds to decrypting a file (command/DecryptFile.h): the body's threads within a job's
// share, and the head of a body for choosing between RC4's two modes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "command/Pipeline.h"
#include "command/platform/Platform.h"

namespace vorrel::recover {

/// A platform that passes everything to another; a part of the run overrides what it shows differently.
class RelayPlatform : public Platform {
public:
    explicit RelayPlatform(Platform& real) : real_(real) {}
    void WriteText(std::string_view text) override { real_.WriteText(text); }
    int WriteResultText(std::string_view text) override { return real_.WriteResultText(text); }
    void ShowMessage(std::string_view text) override { real_.ShowMessage(text); }
    bool FileExists(const std::string& path) override { return real_.FileExists(path); }
    std::string WhyNoFile(const std::string& path) override { return real_.WhyNoFile(path); }
    ReadOutcome ReadPassphrase(SecureBytes& passphrase) override { return real_.ReadPassphrase(passphrase); }
    std::unique_ptr<Stream> OpenInput(const std::string& path) override { return real_.OpenInput(path); }
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override { return real_.CreateOutput(path); }
    int PendingSignal() override { return real_.PendingSignal(); }
    void WriteErrorText(std::string_view text) override { real_.WriteErrorText(text); }
    bool StandardInputIsTerminal() override { return real_.StandardInputIsTerminal(); }
    void RandomBytes(std::span<uint8_t> buffer) override { real_.RandomBytes(buffer); }
    std::unique_ptr<OutputFile> CreateNewOutput(const std::string& path) override {
        return real_.CreateNewOutput(path);
    }
    OutputTerminal StandardOutputTerminal() override { return real_.StandardOutputTerminal(); }
    bool StandardErrorIsTerminal() override { return real_.StandardErrorIsTerminal(); }
    bool RegularFileExists(const std::string& path) override { return real_.RegularFileExists(path); }
    std::unique_ptr<Stream> TakeStandardOutput() override { return real_.TakeStandardOutput(); }

protected:
    [[nodiscard]] Platform& Real() noexcept { return real_; }

private:
    Platform& real_;
};

/// The body settings of a file that may use `threads` threads, the caller's own included: a large input
/// takes vorrel's read-ahead, writer and parallel workers within that number, anything else the sequential
/// loop on the caller's thread.
[[nodiscard]] BodySettings BodySettingsForThreads(unsigned threads);

/// Decrypts the first `limit` bytes of the body of the file read from `input` (or all of a shorter one) as
/// the body loop would, into `plain`; `whole_body` tells whether that was all of it. False when the verifier
/// does not fit. For choosing between two modes before anything is written.
[[nodiscard]] bool DecryptBodyHead(Stream& input, int32_t id, uint8_t mode, std::span<const uint8_t> passphrase,
                                   std::size_t limit, std::vector<uint8_t>& plain, bool& whole_body);

}  // namespace vorrel::recover
