// The passphrase reader on arbitrary byte streams, line after line, against a direct reading of the rule;
// and the POSIX reader of standard input on the same bytes through a pipe, across its buffer boundary.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "FuzzSupport.h"
#include "command/platform/ConsolePosix.h"
#include "command/platform/PassphraseLine.h"

namespace vorrel::fuzz {
namespace {

constexpr int kCR = 13, kLF = 10, kEndOfFileChar = 26;

// Serves the bytes, then the chosen ending; a call after the ending has been served is a reader fault.
class ScriptedSource final : public ByteSource {
public:
    ScriptedSource(std::span<const uint8_t> bytes, int ending) : bytes_(bytes), ending_(ending) {}
    int Next() override {
        Require(!ended_, "no read after the end, an interruption or an error");
        if (position_ < bytes_.size()) return bytes_[position_++];
        ended_ = true;
        return ending_;
    }
    [[nodiscard]] std::size_t Position() const { return position_; }
    [[nodiscard]] bool Ended() const { return ended_; }

private:
    std::span<const uint8_t> bytes_;
    int ending_;
    std::size_t position_ = 0;
    bool ended_ = false;
};

struct ExpectedLine {
    std::vector<uint8_t> passphrase;
    std::size_t consumed;  // bytes taken from the stream, the terminating ones included
    bool reached_end;      // the stream's ending was read
};

ExpectedLine Expect(std::span<const uint8_t> bytes) {
    auto stops = [&](std::size_t from, bool at_cr) {
        auto ends_here = [&](uint8_t b) { return b == kLF || b == kEndOfFileChar || (at_cr && b == kCR); };
        while (from < bytes.size() && !ends_here(bytes[from])) ++from;
        return from;
    };
    const std::size_t i = stops(0, true);
    std::vector<uint8_t> passphrase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
    const std::size_t j = i < bytes.size() && bytes[i] == kCR ? stops(i + 1, false) : i;
    if (j == bytes.size()) return {passphrase, j, true};
    return {passphrase, j + 1, false};
}

void CheckLines(std::span<const uint8_t> bytes, int ending) {
    ScriptedSource source(bytes, ending);
    SecureBytes passphrase = {'s', 't', 'a', 'l', 'e'};
    while (!source.Ended()) {
        const std::size_t start = source.Position();
        const ExpectedLine want = Expect(bytes.subspan(start));
        const LineOutcome outcome = ReadPassphraseLine(source, passphrase);
        Require(std::equal(passphrase.begin(), passphrase.end(), want.passphrase.begin(), want.passphrase.end()),
                "passphrase is every byte before CR, LF, code 26 or the end");
        Require(source.Position() - start == want.consumed, "the rest of the line is consumed, no more");
        Require(source.Ended() == want.reached_end, "the ending is read only when the line reaches it");
        LineOutcome want_outcome = LineOutcome::kDone;
        if (want.reached_end && ending == ByteSource::kInterrupted) want_outcome = LineOutcome::kInterrupted;
        if (want.reached_end && ending == ByteSource::kError) want_outcome = LineOutcome::kError;
        Require(outcome == want_outcome, "outcome follows how the line ended");
    }
}

// Standard input replaced by a pipe holding the bytes; a pipe holds 64 KiB without a reader.
void CheckStandardInput(std::span<const uint8_t> bytes) {
    if (bytes.size() > 60000) return;
    // With descriptor 0 closed (as CI may start us) the pipe would land on it; take it with /dev/null first.
    if (fcntl(STDIN_FILENO, F_GETFD) == -1) Require(open("/dev/null", O_RDONLY) == STDIN_FILENO, "stdin placeholder");
    int fds[2];
    Require(pipe(fds) == 0, "pipe");
    Require(write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "pipe filled");
    close(fds[1]);
    const int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    SecureBytes passphrase;
    const ReadOutcome outcome = ReadPassphraseFromStandardInput(passphrase);
    dup2(saved, STDIN_FILENO);
    close(saved);
    const ExpectedLine want = Expect(bytes);
    Require(outcome == ReadOutcome::kDone, "a pipe that ends gives a passphrase");
    Require(std::equal(passphrase.begin(), passphrase.end(), want.passphrase.begin(), want.passphrase.end()),
            "standard input follows the same rule");
}

}  // namespace
}  // namespace vorrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vorrel;
    using namespace vorrel::fuzz;
    if (size == 0) return 0;
    constexpr int kEndings[] = {ByteSource::kEnd, ByteSource::kInterrupted, ByteSource::kError};
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    CheckLines(bytes, kEndings[data[0] % 3]);
    CheckStandardInput(bytes);
    return 0;
}
