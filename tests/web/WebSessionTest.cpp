// The page's session natively, so the sanitizers see its buffers: chunkings around the verifier and the
// slice, and the failures, against files in the command's format.
#include <gtest/gtest.h>

#include <random>

#include "ciphers/Algorithms.h"
#include "support/Fixtures.h"
#include "web/WebSession.h"

namespace vorrel::web {
namespace {

// After a failure, plain holds whatever the session had released until then, so a test can check
// that nothing came out.
struct Result {
    Outcome outcome;
    std::vector<uint8_t> plain;
};

// Drives a session in the order it needs: Start, then for each chunk a copy into InputSpace, Feed
// and a read of Output, and at the end Finish with one more read of Output. The first outcome
// other than kOk ends the run and is returned.
template <typename NextSize>
Result Decrypt(const std::string& option, bool cbc, std::string passphrase, const std::vector<uint8_t>& file,
               NextSize next_size) {
    DecryptSession session;
    std::vector<uint8_t> pass(passphrase.begin(), passphrase.end());
    Result r{session.Start(option, cbc, pass, file.size()), {}};
    // Checked before the outcome is looked at, so the wipe is also required of a Start that
    // refuses the option.
    EXPECT_EQ(pass, std::vector<uint8_t>(pass.size(), 0)) << "the caller's passphrase is wiped";
    if (r.outcome != Outcome::kOk) return r;
    // Output is fetched anew after each call and appended, since it holds only what that call
    // produced.
    auto take = [&] { r.plain.insert(r.plain.end(), session.Output().begin(), session.Output().end()); };
    for (std::size_t at = 0; at < file.size();) {
        // The last chunk is cut to what is left: with chunks of 100 and a file of 9 bytes, n is 9.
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
    // 15 and 17 fall on either side of the 16 opening bytes, so the first chunk ends just before
    // or just after them. The random sizes run from 1 to 70000, from far below one slice of 32768
    // to more than two.
    const std::vector<std::pair<const char*, std::function<std::size_t()>>> chunkings = {
        {"1 byte", [] { return std::size_t{1}; }},       {"15", [] { return std::size_t{15}; }},
        {"17", [] { return std::size_t{17}; }},          {"one slice", [] { return std::size_t{32768}; }},
        {"the largest chunk", [] { return kMaxChunk; }}, {"random", [&] { return std::size_t{1} + random() % 70000; }},
    };
    // The option selects the cipher in the session and the id selects it in the fixture, so the
    // two must name the same one. The flag is the mode for both sides, true for CBC.
    for (const auto& [option, id, cbc] :
         {std::tuple{"/gost", 8, false}, std::tuple{"/rc4", 19, true}, std::tuple{"/rijndael", 9, true}}) {
        // Encrypted once per cipher, so all chunkings work on the same bytes and a difference can
        // only come from the chunk sizes.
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
    // Nine bytes end inside the verifier. The case using them gives the right passphrase, so the
    // length alone must cause the refusal.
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
    // All cases ask for CBC, the mode the file was made in, so the mode is never the reason for a
    // failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Decrypt(c.option, true, c.passphrase, *c.file, [] { return std::size_t{100}; });
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_STREQ(OutcomeMessage(r.outcome), c.message);
        // No plaintext may be released before the failure is reported.
        EXPECT_TRUE(r.plain.empty());
    }

    DecryptSession session;
    std::vector<uint8_t> pass = {'r', 'i', 'g', 'h', 't'};
    // Start succeeds here, so the failure that follows comes from the chunk size alone.
    ASSERT_EQ(session.Start("/twofish", true, pass, file.size()), Outcome::kOk);
    // Nothing is copied into InputSpace, because one byte over the limit must be refused by its
    // count. Finish must then fail as well: a session that has failed does not recover.
    EXPECT_EQ(session.Feed(kMaxChunk + 1), Outcome::kFailure);
    EXPECT_EQ(session.Finish(), Outcome::kFailure);
}

TEST(WebSessionTest, IdentifyFindsTheOptionAndMode) {
    AlgorithmsScope algorithms;
    const std::vector<uint8_t> file = test::EncryptedFile(13, false, "which one", test::Pattern(40));
    std::array<Match, 64> matches{};
    std::vector<uint8_t> pass = {'w', 'h', 'i', 'c', 'h', ' ', 'o', 'n', 'e'};
    // Sixteen bytes of the file are enough to identify it, and false says that they are not the
    // whole file.
    const Identification found = Identify(pass, std::span(file).first(16), false, matches);
    ASSERT_EQ(found.count, 1U);
    EXPECT_STREQ(OptionName(matches[0].option_index), "/mars");
    // The mode value expected for a file made with cbc false.
    EXPECT_EQ(matches[0].mode, 2);
    EXPECT_EQ(found.rc4, Rc4Mode::kOneMode);
    EXPECT_EQ(pass, std::vector<uint8_t>(pass.size(), 0));
}

// Repeats a sentence of 79 characters to fill n bytes: byte 79 is again the 'I' of the start, and
// 100 bytes hold it once plus 21 characters. Such text lets the content show which mode decrypts
// properly.
std::vector<uint8_t> English(std::size_t n) {
    const std::string text = "It was the best of times, it was the worst of times, it was the age of wisdom. ";
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(text[i % text.size()]);
    return bytes;
}

// Keeps the low eight bits of each draw. Bytes like these look no more plausible in one mode than
// in the other, which the undecided case relies on.
std::vector<uint8_t> Noise(std::size_t n) {
    std::mt19937 random(11);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed contents
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// "vorrel sample" opens RC4 files in both modes: its keystream's first 16 bytes never use the entry the mode
// value sets. The page must then take the mode from the content, as vorrel-recover does, or ask.
TEST(WebSessionTest, Rc4OpenedInBothModesTakesTheModeTheContentShows) {
    AlgorithmsScope algorithms;
    const std::string pass = "vorrel sample";
    const struct Case {
        const char* name;
        bool cbc;
        std::vector<uint8_t> plain;
        Rc4Mode expected;
    } cases[] = {
        {"text in CBC", true, English(40000), Rc4Mode::kCbc},
        {"text in CFB", false, English(40000), Rc4Mode::kCfb},
        {"text past the head", true, English(200000), Rc4Mode::kCbc},
        {"noise", true, Noise(40000), Rc4Mode::kUndecided},
        {"ends before the modes part", true, English(100), Rc4Mode::kSame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = test::EncryptedFile(19, c.cbc, pass, c.plain);
        // The head is the whole file when that fits in kHeadBytes and its opening part otherwise;
        // whole tells the callee which of the two it has.
        const std::span<const uint8_t> head = std::span(file).first(std::min(file.size(), kHeadBytes));
        const bool whole = file.size() <= kHeadBytes;
        std::array<Match, 64> matches{};
        std::vector<uint8_t> bytes(pass.begin(), pass.end());
        const Identification found = Identify(bytes, head, whole, matches);
        // Both modes pass the verifier, and each counts as a match of its own.
        ASSERT_EQ(found.count, 2U);
        EXPECT_EQ(found.rc4, c.expected);

        // Asked for the other mode, the session decrypts in the one the content shows; undecided, it keeps
        // the mode asked for until told.
        DecryptSession session;
        // Identify has wiped the passphrase, so it is filled in again for Start.
        bytes.assign(pass.begin(), pass.end());
        // Starting in the wrong mode on purpose shows that settling really switches it.
        ASSERT_EQ(session.Start("/rc4", !c.cbc, bytes, file.size()), Outcome::kOk);
        EXPECT_EQ(session.SettleRc4(head, whole), c.expected);
        if (c.expected == Rc4Mode::kUndecided) {
            EXPECT_EQ(session.Cbc(), !c.cbc);
            ASSERT_EQ(session.SetCbc(c.cbc), Outcome::kOk);
        }
        // With kSame the session may stay in the other mode, as the file ends before the modes
        // differ; the comparison of the plaintext below still has to hold.
        if (c.expected != Rc4Mode::kSame) {
            EXPECT_EQ(session.Cbc(), c.cbc);
        }
        std::vector<uint8_t> plain;
        for (std::size_t at = 0; at < file.size();) {
            const std::size_t n = std::min(kMaxChunk, file.size() - at);
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), n, session.InputSpace());
            ASSERT_EQ(session.Feed(n), Outcome::kOk);
            plain.insert(plain.end(), session.Output().begin(), session.Output().end());
            at += n;
        }
        ASSERT_EQ(session.Finish(), Outcome::kOk);
        plain.insert(plain.end(), session.Output().begin(), session.Output().end());
        EXPECT_EQ(plain, c.plain);
        // Refused although c.cbc is the mode the file was made in: what counts is the time of the
        // call, not the value.
        EXPECT_EQ(session.SetCbc(c.cbc), Outcome::kFailure) << "the mode is fixed once the verifier is tested";
    }

    // One mode only: nothing to settle, the mode asked for stands (and fails at the verifier if wrong).
    const std::vector<uint8_t> file = test::EncryptedFile(19, true, "one-mode", English(5000));
    DecryptSession session;
    std::vector<uint8_t> bytes = {'o', 'n', 'e', '-', 'm', 'o', 'd', 'e'};
    // The file is CBC and CFB is asked for, so a Cbc() that is still false below proves that
    // settling left the wrong choice alone.
    ASSERT_EQ(session.Start("/rc4", false, bytes, file.size()), Outcome::kOk);
    EXPECT_EQ(session.SettleRc4(file, true), Rc4Mode::kOneMode);
    EXPECT_FALSE(session.Cbc());
}

}  // namespace
}  // namespace vorrel::web
