#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Cipher.h"
#include "search/CandidatesMask.h"
#include "search/CandidatesWordlist.h"
#include "support/CandidateDrain.h"
#include "support/Streams.h"

namespace vorrel {
namespace {

std::vector<std::string> Drain(CandidateStream& source, std::size_t block_size = 3) {
    std::vector<std::string> all;
    CandidateBlock block;
    while (source.Fill(block, block_size)) {
        EXPECT_EQ(block.first_position + block.positions, source.Position());
        for (std::size_t i = 0; i < block.Count(); ++i) all.emplace_back(block[i].begin(), block[i].end());
    }
    return all;
}

std::unique_ptr<Stream> Text(const std::string& text) {
    return std::make_unique<MemoryStream>(std::vector<uint8_t>(text.begin(), text.end()));
}

using test::DrainPlaced;
using test::Placed;

// The candidates of text read as the rules of a wordlist say, each with its line's index: split at LF,
// one final CR dropped, lines over kMaxCandidateBytes left out but counted.
Placed ExpectedLines(const std::string& text) {
    Placed lines;
    uint64_t index = 0;
    for (std::size_t at = 0; at < text.size(); ++index) {
        const std::size_t lf = text.find('\n', at);
        std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
        at = lf == std::string::npos ? text.size() : lf + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() <= kMaxCandidateBytes) lines.emplace_back(index, line);
    }
    return lines;
}

// The same through pieces, as the search's workers take them: every piece starts where the last ended and
// its blocks add up to the positions Take gave it.
Placed TakePlaced(CandidateStream& source, uint64_t max, std::size_t block_size) {
    Placed all;
    const std::unique_ptr<CandidateStream> piece = source.NewPiece();
    uint64_t next = source.Position();
    uint64_t positions = 0;
    while (source.Take(*piece, max, positions)) {
        EXPECT_EQ(piece->Position(), next);
        next += positions;
        const Placed part = DrainPlaced(*piece, block_size);
        all.insert(all.end(), part.begin(), part.end());
        EXPECT_EQ(piece->Position(), next);
    }
    return all;
}

using test::DeviceOfZeros;
using test::FailingStream;
using test::TrickleStream;

TEST(MaskCandidatesTest, ClassesHoldTheirBytes) {
    // ?s against the printable symbols written out by hand.
    const std::string symbols = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    struct Case {
        const char* mask;
        uint64_t total;
        std::string first, last;
    };
    const std::vector<Case> cases = {
        {"?l", 26, "a", "z"},   {"?u", 26, "A", "Z"},       {"?d", 10, "0", "9"},
        {"?s", 33, " ", "~"},   {"?a", 95, " ", "~"},       {"?b", 256, std::string(1, '\0'), "\xff"},
        {"x??", 1, "x?", "x?"}, {"a?db", 10, "a0b", "a9b"},
    };
    for (const Case& c : cases) {
        MaskCandidates mask(c.mask, false);
        const std::vector<std::string> all = Drain(mask, 7);
        ASSERT_EQ(mask.Total(), c.total) << c.mask;
        ASSERT_EQ(all.size(), c.total) << c.mask;
        EXPECT_EQ(all.front(), c.first) << c.mask;
        EXPECT_EQ(all.back(), c.last) << c.mask;
    }
    MaskCandidates s("?s", false);
    std::string got;
    for (const std::string& one : Drain(s)) got += one;
    EXPECT_EQ(got, symbols);
}

TEST(MaskCandidatesTest, OrderIncrementAndSkipAgreeWithNestedLoops) {
    // The expected sequence written as plain loops: lengths 1 and 2 of "?d?l", the last position fastest.
    std::vector<std::string> expected;
    for (char d = '0'; d <= '9'; ++d) expected.emplace_back(1, d);
    for (char d = '0'; d <= '9'; ++d) {
        for (char l = 'a'; l <= 'z'; ++l) expected.push_back(std::string{d, l});
    }
    MaskCandidates increment("?d?l", true);
    EXPECT_EQ(increment.Total(), 270U);
    EXPECT_EQ(Drain(increment, 4), expected);
    // Skipping any count, in one step or across the change of length, continues exactly there.
    for (uint64_t skip : {0U, 1U, 9U, 10U, 11U, 35U, 36U, 269U, 270U, 1000U}) {
        MaskCandidates mask("?d?l", true);
        mask.Skip(skip / 2);
        mask.Skip(skip - skip / 2);
        const std::vector<std::string> rest = Drain(mask, 5);
        const auto from = static_cast<std::ptrdiff_t>(std::min<uint64_t>(skip, expected.size()));
        EXPECT_EQ(rest, std::vector<std::string>(expected.begin() + from, expected.end())) << skip;
        EXPECT_EQ(mask.Position(), expected.size()) << skip;
    }
}

// Every candidate of the given positions' alphabets in order, the last position fastest; with increment
// the shorter prefixes first.
std::vector<std::string> Expand(const std::vector<std::string>& alphabets, bool increment) {
    std::vector<std::string> all;
    for (std::size_t length = increment ? 1 : alphabets.size(); length <= alphabets.size(); ++length) {
        std::vector<std::string> level = {""};
        for (std::size_t i = 0; i < length; ++i) {
            std::vector<std::string> longer;
            for (const std::string& head : level) {
                for (const char c : alphabets[i]) longer.push_back(head + c);
            }
            level = std::move(longer);
        }
        all.insert(all.end(), level.begin(), level.end());
    }
    return all;
}

TEST(MaskCandidatesTest, EveryLengthAndBlockSizeGivesTheSequence) {
    // Candidates are stored a run of last-position bytes at a time, with a store sized by the length: lengths
    // around each size, a literal last position (runs of one), runs cut by the block's count, and skips.
    const std::string digits = "0123456789", letters = "abcdefghijklmnopqrstuvwxyz";
    for (const std::size_t length : {1U, 2U, 15U, 16U, 17U, 32U, 33U, 63U, 64U, 65U, 130U}) {
        for (const bool literal_last : {false, true}) {
            std::string mask = "?d";
            std::vector<std::string> alphabets = {digits};
            for (std::size_t i = 1; i < length; ++i) {
                const bool letter = i + 1 == length && !literal_last;
                mask += letter ? "?l" : std::string(1, static_cast<char>('A' + i % 26));
                alphabets.push_back(letter ? letters : std::string(1, static_cast<char>('A' + i % 26)));
            }
            for (const bool increment : {false, true}) {
                const std::vector<std::string> expected = Expand(alphabets, increment);
                for (const std::size_t block : {1U, 7U, 2048U}) {
                    MaskCandidates source(mask, increment);
                    EXPECT_EQ(Drain(source, block), expected) << mask << " " << increment << " " << block;
                }
                for (const uint64_t skip : {uint64_t{3}, uint64_t{25}, expected.size() - 1}) {
                    MaskCandidates source(mask, increment);
                    source.Skip(skip);
                    const std::vector<std::string> rest = Drain(source, 11);
                    const auto from = static_cast<std::ptrdiff_t>(std::min<uint64_t>(skip, expected.size()));
                    EXPECT_EQ(rest, std::vector<std::string>(expected.begin() + from, expected.end()))
                        << mask << " " << increment << " skip " << skip;
                }
            }
        }
    }
}

TEST(CandidateBlockTest, ClearWipesWhatARunWrotePastItsCandidates) {
    // A run's writer may store whole rows past its candidates' end, into the slack: Clear wipes that too.
    CandidateBlock block;
    const std::size_t reserved = std::size_t{5} * 3 + CandidateBlock::kRunSlack;
    uint8_t* run = block.ReserveRun(3, 5);
    std::fill(run, run + reserved, uint8_t{0xA5});
    block.CommitRun(3, 5);
    ASSERT_EQ(block.Count(), 5U);
    EXPECT_EQ(std::string(block[4].begin(), block[4].end()), "\xA5\xA5\xA5");
    block.Clear();
    const uint8_t* bytes = block.Reserve(reserved);
    EXPECT_EQ(std::count(bytes, bytes + reserved, 0), static_cast<std::ptrdiff_t>(reserved));
}

TEST(MaskCandidatesTest, UnusableMasks) {
    // 10 * 26 * 256^7 = 260 * 2^56 candidates: more than 2^64, though the product wrapped to 2^58 is not 0.
    for (const char* bad : {"", "abc?", "?x", "?L", "?b?b?b?b?b?b?b?b", "?d?l?b?b?b?b?b?b?b"})
        EXPECT_THROW({ const MaskCandidates mask(bad, false); }, EMaskError) << bad;
    // Eight ?b make 2^64 candidates, one more than a count holds; seven and a ?l fit.
    EXPECT_NO_THROW({ const MaskCandidates mask("?b?b?b?b?b?b?b?l", false); });
}

TEST(WordlistCandidatesTest, LinesAsTheyStand) {
    const std::string overlong(kMaxCandidateBytes + 1, 'x');
    const std::string longest(kMaxCandidateBytes, 'y');
    const std::string text = "a\r\nb\n\n c \nx\r\r\n\xc3\xa9t\xc3\xa9\n" + overlong + "\n" + longest + "\r\nlast";
    WordlistCandidates words(Text(text), false, std::nullopt);
    const std::vector<std::string> expected = {"a", "b", "", " c ", "x\r", "\xc3\xa9t\xc3\xa9", longest, "last"};
    EXPECT_EQ(Drain(words, 2), expected);
    EXPECT_EQ(words.OverlongLines(), 1U);
    EXPECT_EQ(words.Position(), 9U);  // the overlong line keeps its position
    std::unique_ptr<Stream> again = Text(text);
    EXPECT_EQ(CountWordlistCandidates(*again, false), uint64_t{9});
}

TEST(WordlistCandidatesTest, ALineOfMegabytesHandsBackControlOnTheWay) {
    // Passing over it whole inside one Fill would hold a stopping search until the line ends.
    const std::string text = "cat\n" + std::string(std::size_t{5} << 20, 'x') + "\ndog";
    WordlistCandidates words(Text(text), false, std::nullopt);
    CandidateBlock block;
    std::vector<std::string> all;
    int empty_fills = 0;
    while (words.Fill(block, 8)) {
        if (block.Count() == 0) ++empty_fills;
        for (std::size_t i = 0; i < block.Count(); ++i) all.emplace_back(block[i].begin(), block[i].end());
    }
    EXPECT_EQ(all, (std::vector<std::string>{"cat", "dog"}));
    EXPECT_GE(empty_fills, 2);
    EXPECT_EQ(words.Position(), 3U);
    EXPECT_EQ(words.OverlongLines(), 1U);
    std::unique_ptr<Stream> again = Text(text);
    EXPECT_EQ(CountWordlistCandidates(*again, true), uint64_t{2 * 4 * 192 + 1});  // cat Cat CAT c47, dog ...
    WordlistCandidates skipped(Text(text), false, std::nullopt);
    skipped.Skip(2);
    EXPECT_EQ(Drain(skipped), (std::vector<std::string>{"dog"}));
}

TEST(WordlistCandidatesTest, PiecesGiveEveryLineAtItsPosition) {
    // Short lines across the 4 KiB stretches the hand-out counts by and the 256 KiB reads, lines at the
    // limit with and without CR, and overlong ones within a read and across several.
    std::string text;
    for (int i = 0; text.size() < (std::size_t{1} << 20); ++i) {
        text += std::string(static_cast<std::size_t>(i % 23), static_cast<char>('a' + i % 26));
        text += i % 5 == 0 ? "\r\n" : "\n";
        if (i % 9000 == 4000) {
            for (const std::size_t length : {kMaxCandidateBytes, kMaxCandidateBytes + 1, kMaxCandidateBytes - 1})
                text += std::string(length, 'L') + "\n" + std::string(length, 'C') + "\r\n";
        }
        if (i == 30000) text += std::string(std::size_t{300} << 10, 'O') + "\n";
        if (i == 50000) text += std::string(std::size_t{100} << 10, 'P') + "\n";
    }
    text += "the last line";
    const Placed expected = ExpectedLines(text);
    const auto lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n') + 1);
    ASSERT_GT(expected.size(), 40000U);
    struct Case {
        uint64_t max;
        std::size_t block;
        std::size_t step;    // bytes per read; 0: as many as asked
        std::size_t others;  // pieces of other workers, which make each piece smaller
    };
    for (const Case c : {Case{1, 1, 0, 0}, Case{7, 5, 0, 0}, Case{2048, 2048, 0, 0}, Case{32768, 64, 0, 0},
                         Case{32768, 2048, 0, 1000}, Case{100, 7, 1000, 0}}) {
        auto input = [&]() -> std::unique_ptr<Stream> {
            if (c.step == 0) return Text(text);
            return std::make_unique<TrickleStream>(text, c.step);
        };
        WordlistCandidates taken(input(), false, std::nullopt);
        std::vector<std::unique_ptr<CandidateStream>> others;
        for (std::size_t i = 0; i < c.others; ++i) others.push_back(taken.NewPiece());
        EXPECT_EQ(TakePlaced(taken, c.max, c.block), expected) << c.max << " " << c.block;
        EXPECT_EQ(taken.Position(), lines);
        EXPECT_EQ(taken.OverlongLines(), lines - expected.size());
        WordlistCandidates filled(input(), false, std::nullopt);
        EXPECT_EQ(DrainPlaced(filled, c.block), expected) << c.block;
        EXPECT_EQ(filled.Position(), taken.Position());
    }
}

TEST(CandidateBlockTest, LongCandidatesMakeSmallerBlocksAndNoneIsLost) {
    const std::string tail(4000, 'x');
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += std::to_string(i % 10) + tail + "\n";
    WordlistCandidates words(Text(lines), false, std::nullopt);
    MaskCandidates mask("?d?d" + tail, false);
    for (CandidateStream* source : {static_cast<CandidateStream*>(&words), static_cast<CandidateStream*>(&mask)}) {
        CandidateBlock block;
        ASSERT_TRUE(source->Fill(block, 2048));
        EXPECT_LT(block.Count(), 100U);
        EXPECT_GE(block.Count() * 4001, kMaxBlockBytes);
        const uint64_t first = block.Count();
        EXPECT_EQ(first + Drain(*source, 2048).size(), source == &words ? 200U : 100U);
    }
}

TEST(WordlistCandidatesTest, RulesGiveTheDocumentedVariants) {
    WordlistCandidates words(Text("Rex\ndog\n42\n"), true, std::nullopt);
    const std::vector<std::string> all = Drain(words, 50);
    // "Rex": its first-upper form is itself, so three forms; "dog": four; "42": one.
    ASSERT_EQ(all.size(), (3U + 4U + 1U) * 192U);
    const std::vector<std::pair<std::size_t, std::string>> spots = {
        {0, "Rex"},       {1, "Rex0"},      {10, "Rex9"},         {11, "Rex00"},
        {110, "Rex99"},   {111, "Rex1950"}, {191, "Rex2030"},     {192, "REX"},
        {384, "R3x"},     {576, "dog"},     {768, "Dog"},         {768 + 111 + 45, "Dog1995"},
        {960, "DOG"},     {1152, "d0g"},    {1152 + 12, "d0g01"}, {1344, "42"},
        {1535, "422030"},
    };
    for (const auto& [at, candidate] : spots) EXPECT_EQ(all[at], candidate) << at;
    std::unique_ptr<Stream> again = Text("Rex\ndog\n42\n");
    EXPECT_EQ(CountWordlistCandidates(*again, true), uint64_t{all.size()});

    // Every swap, either case; the first-upper form equals the word, so the swaps are the third form.
    WordlistCandidates swaps(Text("AEIOST aeiost"), true, std::nullopt);
    swaps.Skip(uint64_t{2} * 192);
    CandidateBlock block;
    ASSERT_TRUE(swaps.Fill(block, 1));
    EXPECT_EQ(std::string(block[0].begin(), block[0].end()), "431057 431057");
}

TEST(WordlistCandidatesTest, SkipLandsWhereDrainingWould) {
    const std::string text = "alpha\nbeta\n" + std::string(kMaxCandidateBytes + 5, 'z') + "\ngamma\n";
    for (const bool rules : {false, true}) {
        WordlistCandidates full(Text(text), rules, std::nullopt);
        const std::vector<std::string> all = Drain(full, 64);
        const uint64_t positions = full.Position();
        for (uint64_t skip : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{191}, uint64_t{192}, uint64_t{193},
                              positions - 1, positions, positions + 3}) {
            WordlistCandidates part(Text(text), rules, std::nullopt);
            part.Skip(skip);
            EXPECT_EQ(part.Position(), std::min(skip, positions)) << rules << " " << skip;
            const std::vector<std::string> rest = Drain(part, 7);
            // The overlong line takes a position and produces nothing: after two words, or their variants.
            const uint64_t overlong_at = rules ? 2 * 4 * 192 : 2;
            const uint64_t produced_before = std::min<uint64_t>(skip <= overlong_at ? skip : skip - 1, all.size());
            EXPECT_EQ(rest,
                      std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(produced_before), all.end()))
                << rules << " " << skip;
            // Through pieces, a skip into the middle of a word's variants goes on there.
            WordlistCandidates taken(Text(text), rules, std::nullopt);
            taken.Skip(skip);
            const Placed placed = TakePlaced(taken, 100, 7);
            Placed tail;
            for (std::size_t i = produced_before; i < all.size(); ++i)
                tail.emplace_back(i < overlong_at ? i : i + 1, all[i]);
            EXPECT_EQ(placed, tail) << rules << " " << skip;
        }
    }
}

TEST(WordlistCandidatesTest, SkipAndReadsGiveWayToAStop) {
    // An endless line: the skip never gets there by itself.
    WordlistCandidates endless(std::make_unique<DeviceOfZeros>(), false, std::nullopt);
    int polls = 0;
    const std::function<bool()> stop = [&polls] { return ++polls > 3; };
    EXPECT_FALSE(endless.Skip(10, &stop));
    EXPECT_EQ(endless.Position(), 0U);
    WordlistCandidates lines(Text("a\nb\nc\n"), false, std::nullopt);
    const std::function<bool()> never = [] { return false; };
    EXPECT_TRUE(lines.Skip(2, &never));
    EXPECT_EQ(Drain(lines), std::vector<std::string>{"c"});

    // A read that fails while stopping (a signal interrupting a pipe's read) gives nothing, and no error.
    bool stopping = false;
    WordlistCandidates failing(std::make_unique<FailingStream>(), false, std::nullopt);
    failing.SetStop([&stopping] { return stopping; });
    const std::unique_ptr<CandidateStream> piece = failing.NewPiece();
    uint64_t positions = 1;
    EXPECT_THROW((void)failing.Take(*piece, 10, positions), EStreamError);
    stopping = true;
    EXPECT_TRUE(failing.Take(*piece, 10, positions));
    EXPECT_EQ(positions, 0U);
}

}  // namespace
}  // namespace vorrel

namespace vorrel {
namespace {

TEST(MaskListCandidatesTest, LinesInOrderWithTheirCharsetsAndSkipAcrossThem) {
    // Hand-counted: "ab\,c" is the set a b , c (4), then ?d?d (100, the line's ?1 unused), then ?h (16).
    const std::string file = "# comment\nab\\,c,?1x\n?d,?d?d\n\n?h\n";
    MaskListCandidates list(file, MaskCharsets{}, MaskLengths{});
    ASSERT_EQ(list.Total(), uint64_t{120});
    const std::vector<std::string> all = Drain(list, 7);
    ASSERT_EQ(all.size(), 120U);
    EXPECT_EQ(all[0], "ax");
    EXPECT_EQ(all[2], ",x");
    EXPECT_EQ(all[4], "00");
    EXPECT_EQ(all[103], "99");
    EXPECT_EQ(all[104], "0");
    EXPECT_EQ(all[119], "f");
    for (const uint64_t skip : {uint64_t{0}, uint64_t{3}, uint64_t{4}, uint64_t{50}, uint64_t{104}, uint64_t{119},
                                uint64_t{120}, uint64_t{500}}) {
        MaskListCandidates part(file, MaskCharsets{}, MaskLengths{});
        part.Skip(skip);
        EXPECT_EQ(part.Position(), std::min<uint64_t>(skip, 120)) << skip;
        const std::unique_ptr<CandidateStream> fork = part.Fork();
        const std::vector<std::string> expected(
            all.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(skip, 120)), all.end());
        EXPECT_EQ(Drain(part, 5), expected) << skip;
        EXPECT_EQ(Drain(*fork, 64), expected) << skip;
    }
    EXPECT_THROW(MaskListCandidates("?d\n?q\n", MaskCharsets{}, MaskLengths{}), EMaskError);
    EXPECT_THROW(MaskListCandidates("# only a comment\n", MaskCharsets{}, MaskLengths{}), EMaskError);
}

TEST(MaskListCandidatesTest, CustomCharsetsHexAndLengths) {
    MaskCharsets sets;
    sets.sets[0] = "?dab";
    sets.sets[1] = "?1x";
    EXPECT_EQ(MaskPositions("?2", sets)[0].size(), 13U);
    sets.sets[0] = "?2";  // a charset may use lower-numbered ones only
    EXPECT_THROW((void)MaskPositions("?1", sets), EMaskError);
    EXPECT_THROW((void)MaskPositions("?3", MaskCharsets{}), EMaskError);
    MaskCharsets hex;
    hex.hex = true;
    hex.sets[0] = "41ff";
    EXPECT_EQ(MaskPositions("?13a", hex), (std::vector<std::vector<uint8_t>>{{0x41, 0xff}, {0x3a}}));
    EXPECT_THROW((void)MaskPositions("?1a", hex), EMaskError);
    // Lengths 2 and 3 of four digits; a maximum past the mask is the mask's length.
    EXPECT_EQ(MaskCandidates(MaskPositions("?d?d?d?d", {}), MaskLengths{true, 2, 3}).Total(), uint64_t{1100});
    EXPECT_EQ(MaskCandidates(MaskPositions("?d?d", {}), MaskLengths{true, 2, 9}).Total(), uint64_t{100});
}

}  // namespace
}  // namespace vorrel
