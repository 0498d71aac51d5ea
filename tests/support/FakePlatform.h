// An in-memory platform for the run logic: files, console, message box, failures and signals on demand.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command/platform/Platform.h"

namespace vorrel::test {

class FakePlatform final : public Platform {
public:
    struct File {
        std::vector<uint8_t> bytes;
        bool directory = false;
        bool unreadable = false;                  // open fails
        std::optional<std::size_t> fail_read_at;  // a read reaching this offset fails
        int64_t reported_size = -1;               // what Size() says; -1: the real length

        static File Holding(std::vector<uint8_t> content) {
            File file;
            file.bytes = std::move(content);
            return file;
        }
    };

    std::map<std::string, File> files;
    std::string passphrase_input;  // one line is taken from it
    bool passphrase_interrupted = false;
    std::string out;                           // standard output
    std::vector<std::string> messages;         // message boxes
    std::optional<std::string> fail_create;    // CreateOutput of this path fails
    std::optional<std::size_t> fail_write_at;  // output writes beyond this many bytes fail
    int signal_after_writes = -1;              // PendingSignal turns on after this many progress lines
    int signal_number = 0;
    int temp_files_alive = 0;  // uncommitted outputs not yet destroyed
    // Bytes every output took, committed or not: what a FIFO or device named as the output would have seen.
    std::size_t output_bytes_written = 0;
    std::vector<std::size_t> read_requests;
    std::string err;  // standard error (failure reports; message boxes stay apart)
    bool input_is_terminal = false;
    std::vector<uint8_t> random_bytes;  // handed out from the start by each RandomBytes call
    bool random_fails = false;
    OutputTerminal output_terminal{false, 0, true};  // what StandardOutputTerminal says
    OutputTerminal error_terminal{false, 0, true};   // ... once TakeStandardOutput moved the text to `err`
    std::vector<uint8_t> plaintext_out;              // what TakeStandardOutput's stream took
    bool output_taken = false;

    void WriteText(std::string_view text) override;
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    bool FileExists(const std::string& path) override;
    std::string WhyNoFile(const std::string& path) override;
    ReadOutcome ReadPassphrase(SecureBytes& passphrase) override;
    std::unique_ptr<Stream> OpenInput(const std::string& path) override;
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override;
    int PendingSignal() override;
    void WriteErrorText(std::string_view text) override { err.append(text); }
    bool StandardInputIsTerminal() override { return input_is_terminal; }
    void RandomBytes(std::span<uint8_t> buffer) override;
    std::unique_ptr<OutputFile> CreateNewOutput(const std::string& path) override;
    OutputTerminal StandardOutputTerminal() override { return output_taken ? error_terminal : output_terminal; }
    /// Writes go to plaintext_out (fail_write_at applies), text from then on to err.
    std::unique_ptr<Stream> TakeStandardOutput() override;

    /// The progress lines written after the prompt.
    [[nodiscard]] std::vector<std::string> ProgressLines() const;

private:
    int progress_lines_ = 0;
    std::size_t passphrase_position_ = 0;  // each read takes the next line
};

}  // namespace vorrel::test
