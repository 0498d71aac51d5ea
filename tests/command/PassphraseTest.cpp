#include <gtest/gtest.h>

#include "command/platform/PassphraseLine.h"

namespace vorrel {
namespace {

class ScriptedSource final : public ByteSource {
public:
    explicit ScriptedSource(std::string text, int end = kEnd) : text_(std::move(text)), end_(end) {}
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
        {"eof-char\x1A" "after\n", "eof-char", "after\n"},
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
    ScriptedSource failing("abc\r", ByteSource::kError);
    EXPECT_EQ(ReadPassphraseLine(failing, passphrase), LineOutcome::kError);
}

TEST(PassphraseTest, NoLengthLimit) {
    const std::string long_line(1 << 20, 'p');
    ScriptedSource source(long_line + "\n");
    SecureBytes passphrase;
    EXPECT_EQ(ReadPassphraseLine(source, passphrase), LineOutcome::kDone);
    EXPECT_EQ(passphrase.size(), long_line.size());
}

}  // namespace
}  // namespace vorrel
