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

namespace vorrel {
namespace {

// A rule of the kinds compiled into a head and a tail: a case function (or none) and appended bytes.
struct CaseAndAppends {
    char head;  // 'c', 'u', 'l' or ':'
    std::string tail;
};

std::string RuleText(const CaseAndAppends& rule) {
    std::string text = rule.head == ':' && !rule.tail.empty() ? "" : std::string(1, rule.head);
    for (const char c : rule.tail) text += std::string("$") + c;
    return text;
}

// What hashcat makes of the rule, written out: the case function, then each byte while under 255 bytes.
std::string Expected(const CaseAndAppends& rule, std::string word) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (rule.head == 'u') {
        for (char& c : word) c = upper(c);
    } else if (rule.head == 'l' || rule.head == 'c') {
        for (char& c : word) c = lower(c);
        if (rule.head == 'c' && !word.empty()) word[0] = upper(word[0]);
    }
    for (const char c : rule.tail) {
        if (word.size() < 255) word += c;
    }
    return word;
}

// Files of case functions and appends: the shapes made from cached heads and tails, with short, long and
// limit-reaching words, across blocks and skips.
TEST(RuleSetTest, CaseHeadsAndAppendedTailsComeOutAsEachFunctionInTurn) {
    const std::vector<std::string> words = {"ab",
                                            "",
                                            "Hello World 1234567",
                                            std::string(20, 'q') + "Q" + std::string(19, 'r'),
                                            std::string(250, 'w'),
                                            std::string(256, 'z')};
    using File = std::vector<CaseAndAppends>;
    const File cases_and_appends = {{'c', "12"}, {'u', "x"}, {':', "abc"}, {':', ""}, {'l', "!"}, {'c', "12"}};
    const File cases = {{'c', ""}, {'u', ""}, {':', ""}};
    const File appends = {{':', "12"}, {':', "x"}, {':', ""}, {':', std::string(31, 'L')}};
    const File mixed = {{'c', "9"}, {':', "8"}};
    const std::vector<std::vector<File>> sets = {
        {cases_and_appends},
        {cases, appends},
        {mixed, appends},
        {cases, {{':', "1"}, {':', "2"}}, appends},
        std::vector<File>(9, File{{':', ""}, {'u', "k"}})};  // more files than the odometer holds
    for (const std::vector<File>& files : sets) {
        RuleSet set;
        std::string trace;
        for (const File& file : files) {
            std::string text;
            for (const CaseAndAppends& rule : file) text += RuleText(rule) + "\n";
            (void)set.AddFile("f", text);
            trace += "[" + text + "]";
        }
        ASSERT_TRUE(set.Refusals().empty()) << trace;
        SCOPED_TRACE(trace);
        std::vector<std::string> expected;
        for (const std::string& word : words) {
            // The first file's index changes fastest.
            std::vector<std::size_t> digits(files.size(), 0);
            for (uint64_t i = 0; i < set.Count(); ++i) {
                std::string candidate = word;
                for (std::size_t f = 0; f < files.size(); ++f) candidate = Expected(files[f][digits[f]], candidate);
                expected.push_back(candidate);
                for (std::size_t f = 0; f < files.size() && ++digits[f] == files[f].size(); ++f) digits[f] = 0;
            }
        }
        const WordVariation variation(std::make_shared<RuleSet>(std::move(set)));
        for (const std::size_t max : {std::size_t{1}, std::size_t{7}, std::size_t{100000}})
            EXPECT_EQ(AllCandidates(words, variation, max), expected) << max;
        for (const uint64_t skip : {uint64_t{5}, uint64_t{expected.size() / 2 + 3}}) {
            EXPECT_EQ(AllCandidates(words, variation, 13, skip),
                      std::vector<std::string>(expected.begin() + static_cast<std::ptrdiff_t>(skip), expected.end()));
        }
    }
}

// Rules and joins (hybrids too) write many candidates at once, yet a block stops at the first that ends at or past
// kMaxBlockBytes, as one written a candidate at a time does.
TEST(RuleSetTest, BlocksOfRuledAndJoinedWordsStopAtTheirByteLimit) {
    std::string rules;
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        rules += (i % 2 == 0 ? "c $" : "$") + std::string(1, static_cast<char>('a' + i % 26)) + "\n";
        lines += std::string(static_cast<std::size_t>(i % 7), 'x') + "\n";
    }
    auto one = std::make_shared<RuleSet>();
    (void)one->AddFile("one", rules);
    auto two = std::make_shared<RuleSet>();
    (void)two->AddFile("cases", "c\nu\n");
    (void)two->AddFile("appends", rules.substr(0, rules.size() / 2));
    std::shared_ptr<WordJoin> ruled = WordJoin::FromLines(lines);
    ASSERT_EQ(ParseRule("$!", ruled->right), "");
    std::vector<uint8_t> digits;
    for (char d = '0'; d <= '9'; ++d) digits.push_back(static_cast<uint8_t>(d));
    std::shared_ptr<WordJoin> mask_first = WordJoin::FromMask({digits, digits, digits});
    mask_first->item_first = true;
    const std::vector<WordVariation> variations = {
        WordVariation(std::shared_ptr<const WordJoin>(WordJoin::FromMask({digits, digits, digits}))),
        WordVariation(std::shared_ptr<const WordJoin>(mask_first)),
        WordVariation(one),
        WordVariation(two),
        WordVariation(std::shared_ptr<const WordJoin>(WordJoin::FromLines(lines))),
        WordVariation(std::shared_ptr<const WordJoin>(ruled))};
    for (const std::size_t word : {std::size_t{5}, std::size_t{20}, std::size_t{120}, std::size_t{250}}) {
        std::string text;
        for (int k = 0; k < 100; ++k) text += std::string(word, static_cast<char>('a' + k % 26)) + "\n";
        for (std::size_t v = 0; v < variations.size(); ++v) {
            WordlistCandidates words(std::make_unique<MemoryStream>(std::vector<uint8_t>(text.begin(), text.end())),
                                     variations[v], std::nullopt);
            CandidateBlock block;
            ASSERT_TRUE(words.Fill(block, 1000000));
            ASSERT_GT(block.Count(), 0U);
            EXPECT_GE(block.Bytes(), kMaxBlockBytes) << word << " " << v;
            EXPECT_LT(block.Bytes() - block[block.Count() - 1].size(), kMaxBlockBytes) << word << " " << v;
        }
    }
}

// A rule on the mask's side of a hybrid changes each item; the word's rule is applied once for all of them.
TEST(WordJoinTest, ARuleOnTheMasksSideChangesEveryItem) {
    const std::vector<std::string> words = {"ab", std::string(250, 'w')};
    for (const bool item_first : {false, true}) {
        SCOPED_TRACE(item_first);
        std::shared_ptr<WordJoin> join = WordJoin::FromMask({{'a', 'b', 'c'}, {'x', '1'}});
        join->item_first = item_first;
        // -a 6: the word on the left gets $!, the mask u; -a 7: the mask on the left gets r, the word $!.
        ASSERT_EQ(ParseRule(item_first ? "r" : "$!", join->left), "");
        ASSERT_EQ(ParseRule(item_first ? "$!" : "u", join->right), "");
        std::vector<std::string> expected;
        for (const std::string& word : words) {
            for (const char* item : {"ax", "a1", "bx", "b1", "cx", "c1"}) {
                std::string joined;
                if (item_first) {
                    joined = std::string{item[1], item[0]} + word + "!";
                    joined.resize(std::min<std::size_t>(joined.size(), kRuleMaxWord));  // a mask and a word are cut
                } else {
                    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
                    joined = word + "!" + std::string{upper(item[0]), upper(item[1])};
                }
                expected.push_back(joined);
            }
        }
        const WordVariation variation{std::shared_ptr<const WordJoin>(join)};
        EXPECT_EQ(AllCandidates(words, variation, 5), expected);
        EXPECT_EQ(AllCandidates(words, variation, 4, 3),
                  std::vector<std::string>(expected.begin() + 3, expected.end()));
    }
}

}  // namespace
}  // namespace vorrel
