// The page's session natively, so the sanitizers see its buffers: chunkings around the verifier and the
// slice, and the failures, against files in the command's format.
#include <gtest/gtest.h>

#include <random>

#include "ciphers/Algorithms.h"
#include "support/Fixtures.h"
#include "web/WebSession.h"

namespace vorrel::web {
namespace {

struct Result {
    Outcome outcome;
    std::vector<uint8_t> plain;
};

template <typename NextSize>
Result Decrypt(const std::string& option, bool cbc, std::string passphrase, const std::vector<uint8_t>& file,
               NextSize next_size) {
    DecryptSession session;
    std::vector<uint8_t> pass(passphrase.begin(), passphrase.end());
    Result r{session.Start(option, cbc, pass, file.size()), {}};
    EXPECT_EQ(pass, std::vector<uint8_t>(pass.size(), 0)) << "the caller's passphrase is wiped";
    if (r.outcome != Outcome::kOk) return r;
    auto take = [&] { r.plain.insert(r.plain.end(), session.Output().begin(), session.Output().end()); };
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t n = std::min<std::size_t>(next_size(), file.size() - at);
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), n, session.InputSpace());
        if ((r.outcome = session.Feed(n)) != Outcome::kOk) return r;
        take();
        at += n;
    }
    r.outcome = session.Finish();
    take();
    return r;
}

TEST(WebSessionTest, EveryChunkingGivesThePlaintext) {
    AlgorithmsScope algorithms;
    // A body of three slices and a partial block, in a block cipher's CFB (partial blocks) and in RC4.
    const std::vector<uint8_t> plain = test::Pattern(3 * 32768 + 5);
    std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, repeats a failure
    const std::vector<std::pair<const char*, std::function<std::size_t()>>> chunkings = {
        {"1 byte", [] { return std::size_t{1}; }},       {"15", [] { return std::size_t{15}; }},
        {"17", [] { return std::size_t{17}; }},          {"one slice", [] { return std::size_t{32768}; }},
        {"the largest chunk", [] { return kMaxChunk; }}, {"random", [&] { return std::size_t{1} + random() % 70000; }},
    };
    for (const auto& [option, id, cbc] :
         {std::tuple{"/gost", 8, false}, std::tuple{"/rc4", 19, true}, std::tuple{"/rijndael", 9, true}}) {
        const std::vector<uint8_t> file = test::EncryptedFile(id, cbc, "web session", plain);
        for (const auto& [name, next] : chunkings) {
            SCOPED_TRACE(std::string(option) + ", chunks of " + name);
            const Result r = Decrypt(option, cbc, "web session", file, next);
            ASSERT_EQ(r.outcome, Outcome::kOk);
            EXPECT_EQ(r.plain, plain);
        }
    }
}

TEST(WebSessionTest, FailuresAreTheCommandsAndStopTheSession) {
    AlgorithmsScope algorithms;
    const std::vector<uint8_t> file = test::EncryptedFile(6, true, "right", test::Pattern(1000));
    const std::vector<uint8_t> short_file(file.begin(), file.begin() + 9);
    const struct Case {
        const char* name;
        const char* option;
        const char* passphrase;
        const std::vector<uint8_t>* file;
        Outcome outcome;
        const char* message;
    } cases[] = {
        {"wrong passphrase", "/twofish", "wrong", &file, Outcome::kWrongPassphrase, "Incorrect passphrase"},
        {"shorter than the verifier", "/twofish", "right", &short_file, Outcome::kWrongPassphrase,
         "Incorrect passphrase"},
        {"no option", "", "right", &file, Outcome::kUnknownCipher, "Unknown cipher. Please check it"},
        {"no class for the option", "/idea", "right", &file, Outcome::kUnknownCipher,
         "Unknown cipher. Please check it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Decrypt(c.option, true, c.passphrase, *c.file, [] { return std::size_t{100}; });
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_STREQ(OutcomeMessage(r.outcome), c.message);
        EXPECT_TRUE(r.plain.empty());
    }

    DecryptSession session;
    std::vector<uint8_t> pass = {'r', 'i', 'g', 'h', 't'};
    ASSERT_EQ(session.Start("/twofish", true, pass, file.size()), Outcome::kOk);
    EXPECT_EQ(session.Feed(kMaxChunk + 1), Outcome::kFailure);
    EXPECT_EQ(session.Finish(), Outcome::kFailure);
}

TEST(WebSessionTest, IdentifyFindsTheOptionAndMode) {
    AlgorithmsScope algorithms;
    const std::vector<uint8_t> file = test::EncryptedFile(13, false, "which one", test::Pattern(40));
    std::array<Match, 64> matches{};
    std::vector<uint8_t> pass = {'w', 'h', 'i', 'c', 'h', ' ', 'o', 'n', 'e'};
    ASSERT_EQ(Identify(pass, std::span(file).first(16), matches), 1U);
    EXPECT_STREQ(OptionName(matches[0].option_index), "/mars");
    EXPECT_EQ(matches[0].mode, 2);
    EXPECT_EQ(pass, std::vector<uint8_t>(pass.size(), 0));
}

}  // namespace
}  // namespace vorrel::web
