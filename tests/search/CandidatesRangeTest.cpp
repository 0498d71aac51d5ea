// Stretches of every candidate source (--skip with --limit, --slice): cut anywhere and read any way the search
// reads a source, the stretches add up to the whole sequence, each candidate once at its own position.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "framework/AlgorithmIds.h"
#include "framework/BlockCipher.h"
#include "framework/Registry.h"
#include "search/CandidatesMask.h"
#include "search/CandidatesRange.h"
#include "search/CandidatesWordlist.h"
#include "search/Search.h"
#include "support/CandidateDrain.h"

namespace vorrel {
namespace {

using test::DrainPlaced;
using test::Placed;

struct SourceKind {
    const char* name;
    std::function<std::unique_ptr<CandidateStream>()> make;
};

std::string WordlistText() {
    // CR LF lines, an empty one, and overlong lines (positions without a candidate) where cuts can fall.
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        if (i % 397 == 5) {
            text += std::string(kMaxCandidateBytes + 1 + static_cast<std::size_t>(i), 'x') + "\n";
        } else if (i % 11 == 0) {
            text += 'w';
            text += std::to_string(i);
            text += "\r\n";
        } else if (i != 7) {
            text += "word";
            text += std::to_string(i);
            text += '\n';
        } else {
            text += "\n";
        }
    }
    return text + "last-without-line-feed";
}

std::string NamesText() {
    std::string text;
    // Words whose rule forms coincide (digits only, no letter to change) make fewer variants.
    for (int i = 0; i < 40; ++i) {
        if (i % 7 != 3) text += "name";
        text += std::to_string(i % 7 == 3 ? 1000 + i : i);
        text += '\n';
    }
    return text;
}

std::unique_ptr<Stream> Bytes(const std::string& text) {
    return std::make_unique<MemoryStream>(std::vector<uint8_t>(text.begin(), text.end()));
}

const std::vector<SourceKind>& Kinds() {
    static const std::vector<SourceKind> kinds = {
        {"wordlist", [] { return std::make_unique<WordlistCandidates>(Bytes(WordlistText()), false, std::nullopt); }},
        {"wordlist with rules",
         [] { return std::make_unique<WordlistCandidates>(Bytes(NamesText()), true, std::nullopt); }},
        {"mask", [] { return std::make_unique<MaskCandidates>("?d?l?d", false); }},
        {"mask with increment", [] { return std::make_unique<MaskCandidates>("x?l?d?d", true); }},
    };
    return kinds;
}

// Through pieces, as the search's workers take a source read in order.
Placed DrainPieces(CandidateStream& source, std::mt19937& random) {
    Placed all;
    const std::unique_ptr<CandidateStream> piece = source.NewPiece();
    uint64_t positions = 0;
    while (source.Take(*piece, 1 + random() % 300, positions)) {
        const uint64_t start = piece->Position();
        const Placed part = DrainPlaced(*piece, 1 + random() % 50);
        for (const auto& [position, candidate] : part) EXPECT_LT(position, start + positions);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Through copies, as the search's workers read a source that forks: ranges up to Total, each from a copy.
Placed DrainForks(CandidateStream& source, std::mt19937& random) {
    Placed all;
    const uint64_t total = source.Total().value();
    const std::unique_ptr<CandidateStream> copy = source.Fork();
    for (uint64_t at = source.Position(); at < total;) {
        const uint64_t count = std::min<uint64_t>(1 + random() % 500, total - at);
        copy->Skip(at - copy->Position());
        for (uint64_t left = count; left > 0;) {
            CandidateBlock block;
            if (!copy->Fill(block, static_cast<std::size_t>(std::min<uint64_t>(left, 1 + random() % 64)))) break;
            for (std::size_t i = 0; i < block.Count(); ++i)
                all.emplace_back(block.first_position + i, std::string(block[i].begin(), block[i].end()));
            left -= std::min(left, block.positions);
        }
        at += count;
    }
    return all;
}

enum class Read { kFill, kPieces, kForks };

// Positions first to end of a fresh source, cut as vorrel-recover cuts it: skipped to first, then limited.
Placed Stretch(const SourceKind& kind, uint64_t first, uint64_t end, Read read, std::mt19937& random) {
    std::unique_ptr<CandidateStream> inner = kind.make();
    inner->Skip(first);
    LimitedCandidates stretch(std::move(inner), end);
    EXPECT_EQ(stretch.Position(), first) << kind.name;
    switch (read) {
        case Read::kFill: return DrainPlaced(stretch, 1 + random() % 100);
        case Read::kPieces: return DrainPieces(stretch, random);
        case Read::kForks: return DrainForks(stretch, random);
    }
    return {};
}

uint64_t CountPositions(const SourceKind& kind) {
    std::unique_ptr<CandidateStream> source = kind.make();
    CandidateBlock block;
    while (source->Fill(block, 1000)) {}
    return source->Position();
}

TEST(CandidateRangeTest, SlicesAreContiguousCoverTheWholeAndDifferByOneAtMost) {
    // Written out by hand: 10 in 3 is 4, 3, 3; 2 in 5 leaves three empty slices.
    EXPECT_EQ(SliceRange(10, 1, 3).first, 0U);
    EXPECT_EQ(SliceRange(10, 1, 3).end, 4U);
    EXPECT_EQ(SliceRange(10, 2, 3).end, 7U);
    EXPECT_EQ(SliceRange(10, 3, 3).end, 10U);
    EXPECT_EQ(SliceRange(2, 2, 5).end, 2U);
    EXPECT_EQ(SliceRange(2, 3, 5).first, SliceRange(2, 3, 5).end);
    const uint64_t huge = ~uint64_t{0};
    for (const uint64_t total : {uint64_t{0}, uint64_t{1}, uint64_t{7}, uint64_t{100}, uint64_t{208827064576}, huge}) {
        for (const uint64_t n : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{20}, uint64_t{1000}, huge}) {
            uint64_t next = 0, smallest = huge, largest = 0;
            for (uint64_t k = 1; k <= std::min<uint64_t>(n, 1000); ++k) {
                const CandidateRange range = SliceRange(total, k, n);
                ASSERT_EQ(range.first, next) << total << " " << k << "/" << n;
                ASSERT_LE(range.first, range.end);
                smallest = std::min(smallest, range.end - range.first);
                largest = std::max(largest, range.end - range.first);
                next = range.end;
            }
            if (n <= 1000) {
                EXPECT_EQ(next, total) << total << "/" << n;
            }
            EXPECT_LE(largest - smallest, 1U) << total << "/" << n;
        }
    }
    EXPECT_EQ(SliceRange(huge, huge, huge).end, huge);
}

TEST(CandidateRangeTest, RandomCutsOfEverySourceAddUpToTheWhole) {
    std::mt19937 random(20270104);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cuts each run
    for (const SourceKind& kind : Kinds()) {
        const std::unique_ptr<CandidateStream> whole_source = kind.make();
        const Placed whole = DrainPlaced(*whole_source, 17);
        const uint64_t total = whole_source->Position();
        ASSERT_GT(whole.size(), 1000U) << kind.name;
        for (const Read read : {Read::kFill, Read::kPieces, Read::kForks}) {
            const std::unique_ptr<CandidateStream> probe = kind.make();
            if (read == Read::kPieces && !probe->NewPiece()) continue;
            if (read == Read::kForks && !probe->Fork()) continue;
            for (int round = 0; round < 4; ++round) {
                // Cuts anywhere, the ends and empty stretches included, and one past the end.
                std::vector<uint64_t> cuts = {0, total, total + 5};
                for (int c = 0; c < 12; ++c) cuts.push_back(random() % (total + 1));
                if (round == 0) cuts.push_back(1);
                std::sort(cuts.begin(), cuts.end());
                Placed joined;
                for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
                    const Placed part = Stretch(kind, cuts[c], cuts[c + 1], read, random);
                    for (const auto& [position, candidate] : part) {
                        EXPECT_GE(position, cuts[c]) << kind.name;
                        EXPECT_LT(position, cuts[c + 1]) << kind.name;
                    }
                    joined.insert(joined.end(), part.begin(), part.end());
                }
                ASSERT_EQ(joined, whole) << kind.name << " read " << static_cast<int>(read) << " round " << round;
            }
        }
    }
}

TEST(CandidateRangeTest, TheStretchTotalIsItsEnd) {
    for (const SourceKind& kind : Kinds()) {
        const uint64_t total = CountPositions(kind);
        std::unique_ptr<CandidateStream> inner = kind.make();
        const bool known = inner->Total().has_value();
        inner->Skip(3);
        const LimitedCandidates stretch(std::move(inner), 20);
        if (known) {
            EXPECT_EQ(stretch.Total(), std::optional<uint64_t>(20)) << kind.name;
            const LimitedCandidates past(kind.make(), total + 100);
            EXPECT_EQ(past.Total(), std::optional<uint64_t>(total)) << kind.name;
        } else {
            EXPECT_FALSE(stretch.Total().has_value()) << kind.name;
        }
    }
}

// A source whose every block ends with three positions passed over after its candidates, as the interface
// allows (a wordlist's overlong line ends a block): its positions run past a stretch's end.
class TrailingGaps final : public CandidateStream {
public:
    bool Fill(CandidateBlock& block, std::size_t max) override {
        block.Clear();
        block.first_position = position_;
        if (position_ >= 100) return false;
        const uint8_t byte = 'a';
        for (std::size_t i = 0; i < max; ++i) block.Add(std::span(&byte, 1));
        block.positions = max + 3;
        position_ += block.positions;
        return true;
    }
    void Skip(uint64_t n) override { position_ += n; }
    [[nodiscard]] std::optional<uint64_t> Total() const override { return std::nullopt; }
};

TEST(CandidateRangeTest, PositionsPassedOverPastTheEndAreNotCounted) {
    LimitedCandidates stretch(std::make_unique<TrailingGaps>(), 2);
    CandidateBlock block;
    ASSERT_TRUE(stretch.Fill(block, 10));
    EXPECT_EQ(block.Count(), 2U);
    EXPECT_EQ(block.positions, 2U);
    EXPECT_EQ(stretch.Position(), 2U);
    EXPECT_FALSE(stretch.Fill(block, 10));
    EXPECT_EQ(stretch.Position(), 2U);
}

// How many of the drained candidates stand at positions in the range.
uint64_t CandidatesIn(const Placed& whole, const CandidateRange& range) {
    return static_cast<uint64_t>(std::count_if(whole.begin(), whole.end(), [&](const auto& placed) {
        return placed.first >= range.first && placed.first < range.end;
    }));
}

class CandidateRangeSearchTest : public testing::Test {
    AlgorithmsScope algorithms_;
};

TEST_F(CandidateRangeSearchTest, TheSearchTriesEachSliceAndFindsThePassphraseInItsOwn) {
    // A /des verifier of a candidate in the middle of each source: the slices' tried counts add up to every
    // candidate, and only the slice holding its position finds it, there.
    for (const SourceKind& kind : Kinds()) {
        const std::unique_ptr<CandidateStream> whole_source = kind.make();
        const Placed whole = DrainPlaced(*whole_source, 100);
        const uint64_t total = whole_source->Position();
        const uint64_t secret_position = whole[whole.size() * 3 / 5].first;
        const std::string& secret = whole[whole.size() * 3 / 5].second;
        std::unique_ptr<TCF_cipher> cipher = CreateCipherById(idDES);
        MemoryStream written;
        const std::array<uint8_t, 8> half = {9, 8, 7, 6, 5, 4, 3, 2};
        WriteVerifier(*cipher, std::span(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()), cmCBC, half,
                      written);
        std::array<uint8_t, kVerifierSize> target{};
        std::copy_n(written.Bytes().begin(), target.size(), target.begin());

        const uint64_t slices = 7;
        uint64_t tried = 0;
        int finds = 0;
        for (uint64_t k = 1; k <= slices; ++k) {
            const CandidateRange range = SliceRange(total, k, slices);
            std::unique_ptr<CandidateStream> inner = kind.make();
            inner->Skip(range.first);
            LimitedCandidates stretch(std::move(inner), range.end);
            SearchSettings settings;
            settings.ids = {idDES};
            settings.modes = SearchModes::kCbcOnly;
            settings.threads = 3;
            settings.block_candidates = 13;
            const SearchOutcome outcome = RunSearch(stretch, std::span(&target, 1), settings);
            const bool inside = secret_position >= range.first && secret_position < range.end;
            ASSERT_EQ(outcome.matches.at(0).found, inside) << kind.name << " slice " << k;
            if (inside) {
                ++finds;
                EXPECT_EQ(outcome.matches[0].position, secret_position) << kind.name;
                EXPECT_EQ(std::string(outcome.matches[0].passphrase.begin(), outcome.matches[0].passphrase.end()),
                          secret);
            } else {
                EXPECT_EQ(outcome.end, SearchOutcome::End::kExhausted);
                // Candidates, not positions: a wordlist's passed-over lines hold positions but are not tried.
                EXPECT_EQ(outcome.candidates_tried, CandidatesIn(whole, range)) << kind.name << " slice " << k;
                EXPECT_EQ(outcome.resume_position, range.end) << kind.name << " slice " << k;
                tried += outcome.candidates_tried;
            }
        }
        EXPECT_EQ(finds, 1) << kind.name;
        const CandidateRange found_in = [&] {
            for (uint64_t k = 1; k <= slices; ++k) {
                const CandidateRange range = SliceRange(total, k, slices);
                if (secret_position >= range.first && secret_position < range.end) return range;
            }
            return CandidateRange{};
        }();
        EXPECT_EQ(tried + CandidatesIn(whole, found_in), whole.size()) << kind.name;
    }
}

}  // namespace
}  // namespace vorrel
