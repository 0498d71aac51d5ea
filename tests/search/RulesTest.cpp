#include "search/Rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Stream.h"
#include "search/CandidatesWordlist.h"

namespace vorrel {
namespace {

std::string Applied(const std::string& rule_text, const std::string& word) {
    Rule rule;
    const std::string error = ParseRule(rule_text, rule);
    EXPECT_EQ(error, "") << rule_text;
    std::vector<uint8_t> buffer(kRuleBufferBytes);
    std::copy(word.begin(), word.end(), buffer.begin());
    const std::size_t length = ApplyRule(rule, buffer.data(), word.size());
    return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length)};
}

// Each row as `hashcat --stdout -r` printed it for the rule over the word alone.
TEST(RulesTest, EveryFunctionAsHashcatAppliesIt) {
    struct Case {
        const char* word;
        const char* rule;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"abc", ":", "abc"},
        {"abc", "l u", "ABC"},
        {"Pass word", "c", "Pass word"},
        {"Pass word", "C", "pASS WORD"},
        {"Pass word", "t", "pASS WORD"},
        {"Pass word", "T5", "Pass Word"},
        {"Pass word", "TZ", "Pass word"},
        {"Pass word", "r", "drow ssaP"},
        {"abc", "d", "abcabc"},
        {"abc", "p2", "abcabcabc"},
        {"abc", "p0", "abc"},
        {"abc", "f", "abccba"},
        {"abc", "{", "bca"},
        {"abc", "}", "cab"},
        {"abc", "$!", "abc!"},
        {"abc", "^!", "!abc"},
        {"abc", "[", "bc"},
        {"abc", "]", "ab"},
        {"abc", "D1", "ac"},
        {"abc", "D3", "abc"},
        {"abcdef", "x13", "bcd"},
        {"abcdef", "x43", "abcdef"},
        {"abcdef", "O22", "abef"},
        {"abcdef", "O45", "abcdef"},
        {"abc", "i3!", "abc!"},
        {"abc", "i4!", "abc"},
        {"abc", "o0X", "Xbc"},
        {"abc", "o3X", "abc"},
        {"abcdef", "'3", "abc"},
        {"abcabc", "sbX", "aXcaXc"},
        {"abcabc", "@b", "acac"},
        {"abc", "z2", "aaabc"},
        {"abc", "Z2", "abccc"},
        {"abc", "q", "aabbcc"},
        {"abc", "k", "bac"},
        {"abc", "K", "acb"},
        {"abcdef", "*05", "fbcdea"},
        {"abc", "L0",
         "\xc2"
         "bc"},
        {"abc", "R0", "0bc"},
        {"abc", "+2", "abd"},
        {"abc", "-0", "`bc"},
        {"abcd", ".1", "accd"},
        {"abcd", ".3", "abcd"},
        {"abcd", ",0", "abcd"},
        {"abcd", ",2", "abbd"},
        {"abcd", "y2", "ababcd"},
        {"abcd", "Y2", "abcdcd"},
        {"abcd", "y5", "abcd"},
        {"pass WORD go", "E", "Pass Word Go"},
        {"pass-WORD-go", "e-", "Pass-Word-Go"},
        {"a.b.c.d", "30.", "a.B.c.d"},
        {"a.b.c.d", "32.", "a.b.c.D"},
        {"abc", "$\\x41", "abcA"},
        {"abc", "s\\x62\\x42", "aBc"},
        {"abc", "$\\xZZ", "abc\\"},  // no hex: '$\' then x with positions 35 and 35
    };
    for (const Case& c : cases) EXPECT_EQ(Applied(c.rule, c.word), c.expected) << c.rule << " on " << c.word;
}

// hashcat keeps a candidate under 256 bytes: a function that would reach it leaves the word unchanged.
TEST(RulesTest, LengthLimitLeavesTheWord) {
    EXPECT_EQ(Applied("$1", std::string(254, 'x')), std::string(254, 'x') + "1");
    EXPECT_EQ(Applied("$1", std::string(255, 'x')), std::string(255, 'x'));
    EXPECT_EQ(Applied("d", std::string(127, 'w')), std::string(254, 'w'));
    EXPECT_EQ(Applied("d", std::string(128, 'w')), std::string(128, 'w'));
    EXPECT_EQ(Applied("p2", std::string(127, 'w')), std::string(127, 'w'));
    EXPECT_EQ(Applied("u", std::string(256, 'y')), std::string(256, 'Y'));
}

TEST(RulesTest, RefusesWhatHashcatRefuses) {
    for (const char* line : {"?0a", "  $", "$\\x4g", "l#x",  "\t$a", "T",  "Ta", "x1", "<5", ">5",  "!a",
                             "M",   "4",   "6",      "XAB0", "Q",    "_3", "/a", "(a", ")a", "=1a", "%2a"}) {
        Rule rule;
        EXPECT_NE(ParseRule(line, rule), "") << line;
    }
    Rule rule;
    EXPECT_EQ(ParseRule(std::string(40, ' ') + "$b", rule), "");
    std::string long_rule;
    for (int i = 0; i < 31; ++i) long_rule += "$a";
    EXPECT_EQ(ParseRule(long_rule, rule), "");
    EXPECT_NE(ParseRule(long_rule + "$a", rule), "");
}

TEST(RulesTest, FilesSkipCommentsReportRefusalsAndCombineFirstFileFastest) {
    RuleSet set;
    EXPECT_EQ(set.AddFile("a.rule", "# comment\n$1\r\n\n<3\n$2"), 2U);
    ASSERT_EQ(set.Refusals().size(), 1U);
    EXPECT_EQ(set.Refusals()[0].file, "a.rule");
    EXPECT_EQ(set.Refusals()[0].line, 4U);
    EXPECT_EQ(set.AddFile("b.rule", "^x\n^y\n^z\n"), 3U);
    ASSERT_EQ(set.Count(), 6U);
    // hashcat -r a.rule -r b.rule over "abc": xabc1 xabc2 yabc1 yabc2 zabc1 zabc2.
    WordlistCandidates words(std::make_unique<MemoryStream>(std::vector<uint8_t>{'a', 'b', 'c', '\n', 'd'}),
                             WordVariation(std::make_shared<RuleSet>(std::move(set))), std::nullopt);
    std::vector<std::string> all;
    CandidateBlock block;
    while (words.Fill(block, 4)) {
        for (std::size_t i = 0; i < block.Count(); ++i) all.emplace_back(block[i].begin(), block[i].end());
    }
    EXPECT_EQ(all, (std::vector<std::string>{"xabc1", "xabc2", "yabc1", "yabc2", "zabc1", "zabc2", "xd1", "xd2", "yd1",
                                             "yd2", "zd1", "zd2"}));
    // A skip lands inside a word's rules.
    RuleSet again;
    (void)again.AddFile("a", "$1\n$2\n$3\n");
    WordlistCandidates skipped(std::make_unique<MemoryStream>(std::vector<uint8_t>{'a', '\n', 'b', '\n'}),
                               WordVariation(std::make_shared<RuleSet>(std::move(again))), std::nullopt);
    skipped.Skip(4);
    ASSERT_TRUE(skipped.Fill(block, 10));
    EXPECT_EQ(block.first_position, 4U);
    ASSERT_EQ(block.Count(), 2U);
    EXPECT_EQ(std::string(block[0].begin(), block[0].end()), "b2");
}

}  // namespace
}  // namespace vorrel

namespace vorrel {
namespace {

TEST(WordJoinTest, WordsJoinedWithAMaskOrASecondListKeepTheirPositions) {
    const std::shared_ptr<WordJoin> digits = WordJoin::FromMask({{'0', '1', '2'}, {'x', 'y'}});
    ASSERT_EQ(digits->Count(), 6U);
    const auto words = [] { return std::make_unique<MemoryStream>(std::vector<uint8_t>{'a', 'b', '\n', 'c', '\n'}); };
    WordlistCandidates joined(words(), WordVariation(std::shared_ptr<const WordJoin>(digits)), std::nullopt);
    joined.Skip(7);  // "ab" and its 6, then c0x
    CandidateBlock block;
    ASSERT_TRUE(joined.Fill(block, 3));
    EXPECT_EQ(block.first_position, 7U);
    ASSERT_EQ(block.Count(), 3U);
    EXPECT_EQ(std::string(block[0].begin(), block[0].end()), "c0y");
    EXPECT_EQ(std::string(block[2].begin(), block[2].end()), "c1y");

    // A second list, its halves through a rule each, the item first.
    std::shared_ptr<WordJoin> list = WordJoin::FromLines("1\r\n22\n");
    list->item_first = true;
    ASSERT_EQ(ParseRule("$!", list->left), "");
    ASSERT_EQ(ParseRule("u", list->right), "");
    WordlistCandidates both(words(), WordVariation(std::shared_ptr<const WordJoin>(list)), std::nullopt);
    std::vector<std::string> all;
    while (both.Fill(block, 10)) {
        for (std::size_t i = 0; i < block.Count(); ++i) all.emplace_back(block[i].begin(), block[i].end());
    }
    EXPECT_EQ(all, (std::vector<std::string>{"1!AB", "22!AB", "1!C", "22!C"}));
}

// Every candidate of a wordlist, in blocks of at most max, each block starting where the one before ended;
// the first skip positions passed over.
std::vector<std::string> AllCandidates(const std::vector<std::string>& lines, const WordVariation& variation,
                                       std::size_t max, uint64_t skip = 0) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    WordlistCandidates words(std::make_unique<MemoryStream>(std::vector<uint8_t>(text.begin(), text.end())), variation,
                             std::nullopt);
    words.Skip(skip);
    std::vector<std::string> all;
    CandidateBlock block;
    while (words.Fill(block, max)) {
        EXPECT_EQ(block.first_position, skip + all.size());
        for (std::size_t i = 0; i < block.Count(); ++i) all.emplace_back(block[i].begin(), block[i].end());
    }
    return all;
}

// hashcat's hex lines: "$HEX[...]" with an even number of hex digits is the bytes they spell; anything else
// stands as written. A decoded word longer than the rules' limit is passed over, one under it is kept.
TEST(WordlistTest, HexLinesAreTheBytesTheySpell) {
    const std::vector<std::string> lines = {"$HEX[414243]", "$HEX[]",     "$HEX[4]",   "$HEX[zz]",   "$hex[41]",
                                            "$HEX[41",      "$HEX[41]x",  " $HEX[41]", "$HEX[4a4B]", "$HEX[0a00]",
                                            "$HEX[41]\r",   "$HEX[2424]", "plain"};
    const std::vector<std::string> decoded = {"ABC",     "",          "$HEX[4]",   "$HEX[zz]", "$hex[41]",
                                              "$HEX[41", "$HEX[41]x", " $HEX[41]", "JK",       std::string("\n\0", 2),
                                              "A",       "$$",        "plain"};
    WordVariation plain;
    std::vector<std::string> as_written = lines;
    as_written[10] = "$HEX[41]";  // only the CR goes
    EXPECT_EQ(AllCandidates(lines, plain, 5), as_written);
    plain.hex_lines = true;
    EXPECT_EQ(AllCandidates(lines, plain, 5), decoded);

    auto rules = std::make_shared<RuleSet>();
    ASSERT_EQ(rules->AddFile("r", "u\n"), 1U);
    WordVariation ruled{std::shared_ptr<const RuleSet>(rules)};
    ruled.hex_lines = true;
    const std::string longest = "$HEX[" + std::string(2 * kRuleMaxWord, 'a') + "]";
    const std::string over = "$HEX[" + std::string(2 * kRuleMaxWord + 2, 'a') + "]";
    EXPECT_EQ(AllCandidates({longest, "$HEX[62]", over}, ruled, 7),
              (std::vector<std::string>{std::string(kRuleMaxWord, '\xaa'), "B"}));

    // The right half of a combinator reads its lines alike.
    const std::shared_ptr<WordJoin> right = WordJoin::FromLines("$HEX[31]\n$HEX[3]\n", true);
    EXPECT_EQ(AllCandidates({"w"}, WordVariation(std::shared_ptr<const WordJoin>(right)), 9),
              (std::vector<std::string>{"w1", "w$HEX[3]"}));
}

TEST(WordJoinTest, RunsOfJoinedCandidatesCrossBlocksAndCutAsEachOneAlone) {
    // Long words: blocks fill up inside a word's items, and a mask before a word goes past 256 bytes.
    std::vector<std::string> words;
    for (int k = 0; k < 12; ++k) {
        words.emplace_back(1, static_cast<char>('a' + k));
        words.emplace_back(250, 'b');
        words.emplace_back(255, static_cast<char>('c' + k));
    }
    std::vector<uint8_t> digits;
    for (char d = '0'; d <= '9'; ++d) digits.push_back(static_cast<uint8_t>(d));
    const std::vector<std::string> items = {"x", std::string(10, 'y'), ""};
    struct Case {
        const char* what;
        std::shared_ptr<WordJoin> join;
        std::vector<std::string> halves;  // the items in their order
    };
    std::vector<std::string> two_digits;
    two_digits.reserve(100);
    for (int i = 0; i < 100; ++i)
        two_digits.push_back(std::string{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)});
    std::vector<Case> cases;
    cases.push_back({"word + ?d?d", WordJoin::FromMask({digits, digits}), two_digits});
    cases.push_back({"?d?d + word", WordJoin::FromMask({digits, digits}), two_digits});
    cases.back().join->item_first = true;
    // With --increment the mask's shorter items come first, the word's items one length after the other.
    std::vector<std::string> one_then_two;
    for (char d = '0'; d <= '9'; ++d) one_then_two.emplace_back(1, d);
    one_then_two.insert(one_then_two.end(), two_digits.begin(), two_digits.end());
    cases.push_back(
        {"word + ?d?d by length", WordJoin::FromMask({digits, digits}, MaskLengths{true, 0, 0}), one_then_two});
    cases.push_back(
        {"?d?d by length + word", WordJoin::FromMask({digits, digits, digits}, MaskLengths{true, 1, 2}), one_then_two});
    cases.back().join->item_first = true;
    cases.push_back({"word + list", WordJoin::FromLines("x\nyyyyyyyyyy\n\n"), items});
    cases.push_back({"list + word", WordJoin::FromLines("x\nyyyyyyyyyy\n\n"), items});
    cases.back().join->item_first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool cut = c.join->item_first || c.halves == items;  // as hashcat: all but a word and a mask
        std::vector<std::string> expected;
        for (const std::string& word : words) {
            for (const std::string& item : c.halves) {
                std::string joined = c.join->item_first ? item + word : word + item;
                if (cut && joined.size() > kRuleMaxWord) joined.resize(kRuleMaxWord);
                expected.push_back(joined);
            }
        }
        const WordVariation variation(std::shared_ptr<const WordJoin>(c.join));
        for (const std::size_t max : {std::size_t{37}, std::size_t{100000}}) {
            EXPECT_EQ(AllCandidates(words, variation, max), expected);
        }
        const std::size_t skip = c.halves.size() + 7;
        EXPECT_EQ(AllCandidates(words, variation, 41, skip),
                  std::vector<std::string>(expected.begin() + static_cast<std::ptrdiff_t>(skip), expected.end()));
    }
}

TEST(RuleSetTest, ThreeFilesComeOutFirstFileFastestAcrossBlocksAndSkips) {
    RuleSet set;
    (void)set.AddFile("a", "$1\n$2\n");
    (void)set.AddFile("b", "u\n:\n^z\n");
    (void)set.AddFile("c", "$!\n:\n");
    const std::vector<std::string> words = {"ab", "", "cd"};
    std::vector<std::string> expected;
    for (const std::string& word : words) {
        for (const char* last : {"!", ""}) {
            for (int middle = 0; middle < 3; ++middle) {
                for (const char* first : {"1", "2"}) {
                    std::string w = word + first;
                    if (middle == 0) {
                        for (char& ch : w) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
                    } else if (middle == 2) {
                        w.insert(w.begin(), 'z');
                    }
                    expected.push_back(w + last);
                }
            }
        }
    }
    const WordVariation variation(std::make_shared<RuleSet>(std::move(set)));
    for (const std::size_t max : {std::size_t{1}, std::size_t{5}, std::size_t{100}}) {
        EXPECT_EQ(AllCandidates(words, variation, max), expected);
    }
    EXPECT_EQ(AllCandidates(words, variation, 4, 15), std::vector<std::string>(expected.begin() + 15, expected.end()));
}

}  // namespace
}  // namespace vorrel
