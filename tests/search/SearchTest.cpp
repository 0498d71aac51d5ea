#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/recover/SearchRun.h"
#include "format/CipherOptions.h"
#include "framework/BlockCipher.h"
#include "framework/Registry.h"
#include "search/CandidatesMask.h"
#include "search/CandidatesWordlist.h"
#include "search/Search.h"
#include "support/Streams.h"

namespace vorrel {
namespace {

using Verifier = std::array<uint8_t, kVerifierSize>;

// The verifier the encrypting side writes for this passphrase, option and mode.
Verifier MakeVerifier(const std::string& passphrase, int32_t id, uint8_t mode) {
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    MemoryStream out;
    const std::array<uint8_t, 8> half = {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(id)};
    WriteVerifier(*cipher, std::span(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size()), mode,
                  half, out);
    Verifier v{};
    std::copy_n(out.Bytes().begin(), v.size(), v.begin());
    return v;
}

std::vector<int32_t> AllIds() {
    std::vector<int32_t> ids;
    ids.reserve(kCipherOptions.size());
    for (const CipherOption& entry : kCipherOptions) ids.push_back(entry.id);
    return ids;
}

std::unique_ptr<Stream> Words(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += w + "\n";
    return std::make_unique<MemoryStream>(std::vector<uint8_t>(text.begin(), text.end()));
}

std::string Text(const SecureBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class SearchTest : public testing::Test {
    AlgorithmsScope algorithms_;
};

TEST_F(SearchTest, EveryOptionAndModeFoundAtOnce) {
    // One file per option and mode, each with its own passphrase from one wordlist: every verifier is
    // opened by its own candidate, option and mode, in one run over all 32 of them.
    std::vector<std::string> words;
    words.reserve(300 + 32);
    for (int i = 0; i < 300; ++i) words.push_back("filler" + std::to_string(i));
    std::vector<Verifier> targets;
    std::vector<std::tuple<std::string, int32_t, uint8_t>> expected;
    for (const CipherOption& entry : kCipherOptions) {
        if (!CreateCipherById(entry.id)) continue;  // "/idea"
        for (const uint8_t mode : {uint8_t{cmCFBblock}, uint8_t{cmCBC}}) {
            std::string passphrase(entry.option + 1);
            passphrase.append(mode == cmCBC ? "-cbc\xe9" : "\xe9");
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(words.size() / 2), passphrase);
            targets.push_back(MakeVerifier(passphrase, entry.id, mode));
            expected.emplace_back(passphrase, entry.id, mode);
        }
    }
    ASSERT_EQ(targets.size(), 32U);
    WordlistCandidates source(Words(words), false, std::nullopt);
    SearchSettings settings;
    settings.ids = AllIds();
    settings.threads = 4;
    settings.block_candidates = 7;
    const SearchOutcome outcome = RunSearch(source, targets, settings);
    EXPECT_EQ(outcome.end, SearchOutcome::End::kAllFound);
    ASSERT_EQ(outcome.matches.size(), targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const auto& [passphrase, id, mode] = expected[i];
        EXPECT_TRUE(outcome.matches[i].found) << passphrase;
        EXPECT_EQ(Text(outcome.matches[i].passphrase), passphrase);
        EXPECT_EQ(outcome.matches[i].id, id) << passphrase;
        // RC4's verifier may open in both modes (its mode value is in a state entry the first bytes may
        // not reach): then the first mode tried is reported, with the other flagged.
        if (outcome.matches[i].other_mode_too) {
            EXPECT_EQ(id, 19) << passphrase;
            EXPECT_EQ(outcome.matches[i].mode, cmCFBblock) << passphrase;
        } else {
            EXPECT_EQ(outcome.matches[i].mode, mode) << passphrase;
        }
    }
}

TEST_F(SearchTest, RestrictedOptionsAndModesMissOtherFilesAndCountTheirTrials) {
    const std::vector<Verifier> targets = {MakeVerifier("7351", 6, cmCBC)};  // /twofish /cbc
    struct Case {
        std::vector<int32_t> ids;
        SearchModes modes;
        bool found;
        uint64_t trials_per_candidate;
    };
    const std::vector<Case> cases = {
        {{5, 9}, SearchModes::kBoth, false, 4},  // other options
        {{6}, SearchModes::kCfbOnly, false, 1},  // the right option in the other mode
        {{6}, SearchModes::kCbcOnly, true, 1},
        {{12}, SearchModes::kBoth, false, 0},  // "/idea": no class, nothing tried
    };
    for (const Case& c : cases) {
        MaskCandidates source("?d?d?d?d", false);
        SearchSettings settings;
        settings.ids = c.ids;
        settings.modes = c.modes;
        settings.threads = 3;
        const SearchOutcome outcome = RunSearch(source, targets, settings);
        ASSERT_EQ(outcome.matches.size(), 1U);
        EXPECT_EQ(outcome.matches[0].found, c.found) << c.ids[0];
        if (c.found) {
            EXPECT_EQ(Text(outcome.matches[0].passphrase), "7351");
            EXPECT_EQ(outcome.matches[0].position, 7351U);
        } else {
            EXPECT_EQ(outcome.end, SearchOutcome::End::kExhausted);
            EXPECT_EQ(outcome.trials, 10000U * c.trials_per_candidate) << c.ids[0];
            if (c.trials_per_candidate > 0) {
                EXPECT_EQ(outcome.candidates_tried, 10000U);
            }
        }
    }
}

// Never ends by itself; counts how far it was read.
class EndlessCandidates final : public CandidateStream {
public:
    bool Fill(CandidateBlock& block, std::size_t max) override {
        block.Clear();
        block.first_position = position_;
        for (std::size_t i = 0; i < max; ++i) {
            std::string word = std::to_string(position_ + i);
            word.push_back('x');
            block.Add(std::span(reinterpret_cast<const uint8_t*>(word.data()), word.size()));
        }
        block.positions = max;
        position_ += max;
        return true;
    }
    void Skip(uint64_t n) override { position_ += n; }
    std::optional<uint64_t> Total() const override { return std::nullopt; }
};

TEST_F(SearchTest, StopEndsWithAResumePositionAndProgressRuns) {
    const std::vector<Verifier> targets = {MakeVerifier("not in there", 9, cmCFBblock)};
    EndlessCandidates source;
    SearchSettings settings;
    settings.ids = {9};
    settings.threads = 2;
    settings.progress_interval = std::chrono::milliseconds(0);
    int progress_calls = 0;
    uint64_t last_tried = 0;
    settings.progress = [&](uint64_t tried, std::size_t found, std::chrono::duration<double>) {
        EXPECT_EQ(found, 0U);
        EXPECT_GE(tried, last_tried);
        last_tried = tried;
        ++progress_calls;
    };
    settings.stop = [&] { return progress_calls >= 3; };
    const SearchOutcome outcome = RunSearch(source, targets, settings);
    EXPECT_EQ(outcome.end, SearchOutcome::End::kStopped);
    EXPECT_FALSE(outcome.matches[0].found);
    EXPECT_LE(outcome.resume_position, source.Position());
    EXPECT_LE(outcome.resume_position, outcome.candidates_tried);
    EXPECT_GE(progress_calls, 3);
}

using test::FailingStream;

TEST_F(SearchTest, AReadFailureReachesTheCaller) {
    const std::vector<Verifier> targets = {MakeVerifier("a", 9, cmCFBblock)};
    WordlistCandidates source(std::make_unique<FailingStream>(), false, std::nullopt);
    SearchSettings settings;
    settings.ids = {9};
    EXPECT_THROW((void)RunSearch(source, targets, settings), EStreamError);
}

TEST(EscapedPassphraseTest, OnlyPrintableAsciiStandsForItself) {
    const std::pair<std::string, std::string> cases[] = {
        {"Plain words ~!", "Plain words ~!"},
        {"back\\slash", "back\\\\slash"},
        {"del\x7f", "del\\x7f"},
        {"\x1b[2J\n", "\\x1b[2J\\x0a"},
        {std::string("\x00\x80\xff", 3), "\\x00\\x80\\xff"},
    };
    for (const auto& [bytes, shown] : cases) {
        EXPECT_EQ(recover::EscapedPassphrase(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())),
                  shown);
    }
}

TEST(SearchProgressLineTest, CountsRateAndTimeLeft) {
    using std::chrono::duration;
    EXPECT_EQ(SearchProgressLine(250, 1000, 200, duration<double>(2.0)),
              "tried 250 of 1000 (25%), 100 /s, 0:00:07 left");
    EXPECT_EQ(SearchProgressLine(5000000, std::nullopt, 5000000, duration<double>(2.0)), "tried 5000000, 2.50 M/s");
    EXPECT_EQ(SearchProgressLine(10, 100000000, 10, duration<double>(0.0)), "tried 10 of 100000000 (0%), 0 /s");
    EXPECT_EQ(SearchProgressLine(0, 7200 * 1500 + 10, 3000, duration<double>(2.0)),
              "tried 0 of 10800010 (0%), 1.5 k/s, 2:00:00 left");
}

}  // namespace
}  // namespace vorrel
