#include <gtest/gtest.h>

#include "command/platform/PassphraseLine.h"

namespace vorrel {
namespace {

class ScriptedSource final : public ByteSource {
public:
    explicit ScriptedSource(std::string text, int end = kEnd) : text_(std::move(text)), end_(end) {}
    // The cast makes a byte such as 0xC3 come out as 195 and not as a negative number where char
    // is signed.
    int Next() override {
        ++reads;
        return position_ < text_.size() ? static_cast<uint8_t>(text_[position_++]) : end_;
    }
    [[nodiscard]] std::string Rest() const { return text_.substr(position_); }
    int reads = 0;

private:
    std::string text_;
    std::size_t position_ = 0;
    int end_;
};

TEST(PassphraseTest, LineRules) {
    struct Case {
        std::string input, passphrase, rest;
    };
    const std::vector<Case> cases = {
        {"secret\nnext", "secret", "next"},
        {"  two spaces  \n", "  two spaces  ", ""},
        {"crlf\r\nnext", "crlf", "next"},
        {"cr only\rrest of line\nnext", "cr only", "next"},
        {"cr then eof-char\r\x1A"
         "next",
         "cr then eof-char", "next"},
        {"cr, rest, eof-char\rrest\x1A"
         "next",
         "cr, rest, eof-char", "next"},
        {"eof-char\x1A"
         "after\n",
         "eof-char", "after\n"},
        {"no line break", "no line break", ""},
        {"\n", "", ""},
        {"", "", ""},
        {std::string("nul\0inside\n", 11), std::string("nul\0inside", 10), ""},
        {"caf\xC3\xA9\n", "caf\xC3\xA9", ""},
    };
    for (const Case& c : cases) {
        ScriptedSource source(c.input);
        SecureBytes passphrase;
        EXPECT_EQ(ReadPassphraseLine(source, passphrase), LineOutcome::kDone);
        EXPECT_EQ(std::string(AsText(passphrase)), c.passphrase);
        EXPECT_EQ(source.Rest(), c.rest) << c.input;
    }
}

TEST(PassphraseTest, InterruptionAndErrorsAreReported) {
    SecureBytes passphrase;
    ScriptedSource interrupted("abc", ByteSource::kInterrupted);
    EXPECT_EQ(ReadPassphraseLine(interrupted, passphrase), LineOutcome::kInterrupted);
    // The CR has already ended the passphrase, yet the error met while looking for the LF still
    // decides the outcome.
    ScriptedSource failing("abc\r", ByteSource::kError);
    EXPECT_EQ(ReadPassphraseLine(failing, passphrase), LineOutcome::kError);
}

// Code 26 after a CR ends the line like an LF: a pipe whose writer keeps it open and sends no LF must
// not leave the reader waiting for one. Here a read past the line fails the test.
TEST(PassphraseTest, NothingIsReadPastTheLineEnd) {
    for (const std::string line : {"pw\n", "pw\r\n", "pw\r\x1A", "pw\x1A", "pw\rjunk\x1A"}) {
        SCOPED_TRACE(line);
        ScriptedSource source(line, ByteSource::kError);
        SecureBytes passphrase;
        EXPECT_EQ(ReadPassphraseLine(source, passphrase), LineOutcome::kDone);
        EXPECT_EQ(std::string(AsText(passphrase)), "pw");
        EXPECT_EQ(source.reads, static_cast<int>(line.size()));
    }
}

// Up to 1 MiB (1048576 bytes) is kept whole; one byte more stops the read there, with nothing kept.
TEST(PassphraseTest, LinesAreBoundedAtOneMebibyte) {
    constexpr std::size_t kLimit = std::size_t{1} << 20;
    for (const std::string end : {"\n", "\r\n", ""}) {
        ScriptedSource source(std::string(kLimit, 'p') + end);
        SecureBytes passphrase;
        EXPECT_EQ(ReadPassphraseLine(source, passphrase), LineOutcome::kDone);
        EXPECT_EQ(passphrase.size(), kLimit);
    }
    ScriptedSource endless(std::string(kLimit + 5, 'p'), ByteSource::kError);
    SecureBytes passphrase = {'o', 'l', 'd'};
    EXPECT_EQ(ReadPassphraseLine(endless, passphrase), LineOutcome::kTooLong);
    EXPECT_TRUE(passphrase.empty());
    EXPECT_EQ(endless.reads, static_cast<int>(kLimit + 1)) << "stops at the first byte past the limit";
}

}  // namespace
}  // namespace vorrel
