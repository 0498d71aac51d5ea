// The candidate sources on arbitrary masks and wordlists: a usable mask or any bytes as a wordlist must give
// the same sequence however it is cut into blocks, Skip must land where draining would, and the counts
// (Total, CountWordlistCandidates, the positions) must agree with what came out; stretches of a wordlist must
// add up to it.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "search/CandidatesMask.h"
#include "search/CandidatesRange.h"
#include "search/CandidatesWordlist.h"

namespace vorrel::fuzz {
namespace {

constexpr uint64_t kMaxDrained = 20000;  // candidates compared per input, so each run stays short

// Up to `limit` candidates in blocks of block_size; the positions must add up.
std::vector<std::string> Drain(CandidateStream& source, std::size_t block_size, uint64_t limit) {
    std::vector<std::string> all;
    CandidateBlock block;
    while (all.size() < limit && source.Fill(block, block_size)) {
        Require(block.first_position + block.positions == source.Position(), "block positions add up");
        Require(block.Count() <= block_size && block.Count() <= block.positions, "block within its size");
        for (std::size_t i = 0; i < block.Count(); ++i) {
            Require(block[i].size() <= kMaxCandidateBytes, "candidate within the limit");
            all.emplace_back(block[i].begin(), block[i].end());
        }
    }
    return all;
}

std::unique_ptr<Stream> Bytes(std::span<const uint8_t> bytes) {
    return std::make_unique<MemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void FuzzMask(Cursor& in, bool increment) {
    const std::span<const uint8_t> rest = in.Rest();
    const std::string text(rest.begin(), rest.end());
    std::unique_ptr<MaskCandidates> mask;
    try {
        mask = std::make_unique<MaskCandidates>(text, increment);
    } catch (const EMaskError&) {
        return;
    }
    const uint64_t total = *mask->Total();
    Require(total > 0, "a usable mask has candidates");
    if (total > kMaxDrained) {
        // Too many to drain: the last few must still come out, and then the end.
        const uint64_t tail = std::min<uint64_t>(total, 5);
        mask->Skip(total - tail);
        Require(Drain(*mask, 2, kMaxDrained).size() == tail, "the last candidates after a skip");
        Require(mask->Position() == total, "the end after the last");
        return;
    }
    const std::vector<std::string> all = Drain(*mask, 7, kMaxDrained);
    Require(all.size() == total && mask->Position() == total, "a mask gives its total");
    for (const uint64_t skip : {total / 3, total - 1}) {
        MaskCandidates again(text, increment);
        again.Skip(skip);
        const std::vector<std::string> rest_of = Drain(again, 3, kMaxDrained);
        Require(rest_of == std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end()),
                "a mask's skip lands where draining would");
    }
}

void FuzzWordlist(const Cursor& in, bool rules) {
    const std::span<const uint8_t> text = in.Rest();
    WordlistCandidates words(Bytes(text), rules, std::nullopt);
    const std::vector<std::string> all = Drain(words, 5, ~uint64_t{0});
    std::unique_ptr<Stream> again = Bytes(text);
    const std::optional<uint64_t> counted = CountWordlistCandidates(*again, rules);
    Require(counted == words.Position(), "the count agrees with the positions passed");
    Require(all.size() + words.OverlongLines() == words.Position(), "every position a candidate or an overlong line");
    for (const std::string& candidate : all)
        Require(candidate.find('\n') == std::string::npos, "no line feed inside a candidate");
    const uint64_t skip = words.Position() / 2;
    WordlistCandidates part(Bytes(text), rules, std::nullopt);
    part.Skip(skip);
    Require(part.Position() == skip, "a wordlist's skip reaches its position");
    const std::vector<std::string> rest_of = Drain(part, 3, ~uint64_t{0});
    Require(rest_of.size() <= all.size() && std::equal(rest_of.rbegin(), rest_of.rend(), all.rbegin()),
            "a wordlist's skip continues with the same candidates");

    // The search's hand-out: pieces of a size the input picks, each filled on its own, give the same
    // candidates, and every piece's blocks add up to what Take said it holds.
    WordlistCandidates pieces(Bytes(text), rules, std::nullopt);
    const std::unique_ptr<CandidateStream> piece = pieces.NewPiece();
    const uint64_t max = text.empty() ? 1 : 1 + text[0] % 64;
    std::vector<std::string> taken;
    uint64_t positions = 0;
    uint64_t next = 0;
    while (pieces.Take(*piece, max, positions)) {
        Require(piece->Position() == next, "a piece starts where the last one ended");
        next += positions;
        const std::vector<std::string> stretch = Drain(*piece, 3, ~uint64_t{0});
        Require(piece->Position() == next, "a piece's blocks add up to its positions");
        taken.insert(taken.end(), stretch.begin(), stretch.end());
    }
    Require(taken == all && next == words.Position(), "pieces give what Fill gives");

    // Three stretches (--skip with --limit, --slice) cut where the input says, each read through pieces, give
    // the whole sequence again.
    const uint64_t total = words.Position();
    const uint64_t cut1 = text.size() > 1 ? total * text[1] / 255 : total / 3;
    const uint64_t cut2 = cut1 + (text.size() > 2 ? (total - cut1) * text[2] / 255 : (total - cut1) / 2);
    std::vector<std::string> joined;
    for (const auto& [first, end] : {std::pair{uint64_t{0}, cut1}, std::pair{cut1, cut2}, std::pair{cut2, total}}) {
        auto inner = std::make_unique<WordlistCandidates>(Bytes(text), rules, std::nullopt);
        inner->Skip(first);
        LimitedCandidates stretch(std::move(inner), end);
        const std::unique_ptr<CandidateStream> part_piece = stretch.NewPiece();
        while (stretch.Take(*part_piece, max, positions)) {
            const std::vector<std::string> got = Drain(*part_piece, 3, ~uint64_t{0});
            Require(part_piece->Position() <= end, "a stretch's piece ends at the stretch's end");
            joined.insert(joined.end(), got.begin(), got.end());
        }
    }
    Require(joined == all, "stretches add up to the whole");
}

}  // namespace
}  // namespace vorrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vorrel::fuzz::Cursor in({data, size});
    const uint8_t mode = in.Byte();
    switch (mode & 3) {
        case 0: vorrel::fuzz::FuzzMask(in, false); break;
        case 1: vorrel::fuzz::FuzzMask(in, true); break;
        case 2: vorrel::fuzz::FuzzWordlist(in, false); break;
        default: vorrel::fuzz::FuzzWordlist(in, true); break;
    }
    return 0;
}
