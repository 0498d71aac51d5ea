// DES and Triple DES on two 32-bit words; the round and key tables are derived at compile time from the
// FIPS 46-3 tables, and the derivation checks that the exchange steps below realise IP, IP^-1 and PC-1.
#include "ciphers/DES.h"

#include <utility>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>

#include "ciphers/DESBitslice.h"
#include "ciphers/DESRoundsBitslice.h"
#include "ciphers/DESTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/CpuId.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// FIPS 81 Appendix B (ECB example, first block); NIST SP 800-17 substitution table test, first entry.
constexpr TCF_knownanswer kDesAnswers[] = {
    {64, "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
    {64, "7ca110454a1a6e57", "01a1d6d039776742", "690f5b0d9a26939b"},
};

// NIST SP 800-67 Rev. 1, TDEA ECB example with three different keys, first block.
constexpr TCF_knownanswer k3desAnswers[] = {
    {192, "0123456789abcdef23456789abcdef01456789abcdef0123", "5468652071756663", "a826fd8ce53b855f"},
};

}  // namespace

constinit const TCF_cipherclass TCF_des::Class = CipherClassOf<TCF_des>(idDES, "DES", 64, 64, kDesAnswers);

constinit const TCF_cipherclass TCF_3des::Class = CipherClassOf<TCF_3des>(id3DES, "3DES", 192, 64, k3desAnswers);
namespace {

using detail::ETable;
using detail::FPTable;
using detail::IPTable;
using detail::KeyShifts;
using detail::PC1Table;
using detail::PC2Table;
using detail::PTable;
using detail::SBoxes;

using Table64 = std::array<uint32_t, 64>;

// Stops compilation when a table derivation finds the layout inconsistent; never reached at run time.
constexpr void Require(bool condition) {
    if (!condition) throw "inconsistent DES layout";
}

// Masked exchange step: the bits of x under m << n trade places with the bits of y under m.
constexpr void Exchange(uint32_t& x, uint32_t& y, unsigned n, uint32_t m) noexcept {
    const uint32_t t = ((x >> n) ^ y) & m;
    y ^= t;
    x ^= t << n;
}

// The same inside one word: the bits under m trade places with the bits n positions above them.
constexpr void ExchangeWithin(uint32_t& x, unsigned n, uint32_t m) noexcept {
    const uint32_t t = ((x >> n) ^ x) & m;
    x ^= t ^ (t << n);
}

// IP on the little-endian words of bytes 0-3 (a) and 4-7 (b): a becomes R0 and b L0. Both halves are
// then kept rotated left by 3, which makes each S-box input a contiguous six-bit field.
constexpr void InitialPermutation(uint32_t& a, uint32_t& b) noexcept {
    Exchange(b, a, 4, 0x0F0F0F0F);
    Exchange(a, b, 16, 0x0000FFFF);
    Exchange(b, a, 2, 0x33333333);
    Exchange(a, b, 8, 0x00FF00FF);
    Exchange(b, a, 1, 0x55555555);
    a = RotateLeft32(a, 3);
    b = RotateLeft32(b, 3);
}

// IP^-1 of the preoutput R16 L16 (r, l): the steps of IP in reverse order with the halves' roles exchanged.
// Afterwards l is the word of bytes 0-3 and r the word of bytes 4-7.
constexpr void FinalPermutation(uint32_t& r, uint32_t& l) noexcept {
    r = RotateRight32(r, 3);
    l = RotateRight32(l, 3);
    Exchange(r, l, 1, 0x55555555);
    Exchange(l, r, 8, 0x00FF00FF);
    Exchange(r, l, 2, 0x33333333);
    Exchange(l, r, 16, 0x0000FFFF);
    Exchange(r, l, 4, 0x0F0F0F0F);
}

// PC-1. Transposing the key as an 8x8 bit matrix (rows = bytes) gathers each bit column of the key in one
// byte; C is then columns 1 to 3 and the upper half of column 4, D columns 7, 6, 5 and the lower half of 4.
// Bit k of C and D (1-based) ends at word bit k - 1; the parity column 8 is dropped.
constexpr void PermutedChoice1(const uint8_t* key, uint32_t& c, uint32_t& d) noexcept {
    uint32_t hi = LoadBE32(key);
    uint32_t lo = LoadBE32(key + 4);
    ExchangeWithin(hi, 7, 0x00AA00AA);
    ExchangeWithin(lo, 7, 0x00AA00AA);
    ExchangeWithin(hi, 14, 0x0000CCCC);
    ExchangeWithin(lo, 14, 0x0000CCCC);
    Exchange(lo, hi, 4, 0x0F0F0F0F);
    c = ByteSwap32(hi) & 0x0FFFFFFF;
    d = (lo >> 8) | ((hi & 0xF0) << 20);
}

// The FIPS 46-3 left rotation of a 28-bit half, whose bit 1 is word bit 0.
constexpr uint32_t RotateHalf(uint32_t half, unsigned n) noexcept {
    return ((half >> n) | (half << (28 - n))) & 0x0FFFFFFF;
}

// The six-bit groups that index KeyTables 0-3 (C) and 4-7 (D). PC-2 takes 24 bits of each half and skips
// C bits 9, 18, 22, 25 and D bits 7, 10, 15, 26, so each group jumps the skipped bits.
constexpr uint32_t CGroup(unsigned group, uint32_t c) noexcept {
    switch (group) {
        case 0: return c & 0x3F;
        case 1: return ((c >> 6) & 0x03) | ((c >> 7) & 0x3C);
        case 2: return ((c >> 13) & 0x0F) | ((c >> 14) & 0x30);
        default: return ((c >> 20) & 0x01) | ((c >> 21) & 0x06) | ((c >> 22) & 0x38);
    }
}
constexpr uint32_t DGroup(unsigned group, uint32_t d) noexcept {
    switch (group) {
        case 0: return d & 0x3F;
        case 1: return ((d >> 7) & 0x03) | ((d >> 8) & 0x3C);
        case 2: return (d >> 15) & 0x3F;
        default: return ((d >> 21) & 0x0F) | ((d >> 22) & 0x30);
    }
}

// ---- Compile-time derivation of the layout and the tables from FIPS 46-3 ----

// Eight bytes whose only set bit is FIPS bit n (1-based, bit 1 = most significant of byte 0).
constexpr std::array<uint8_t, 8> SingleBit(unsigned n) {
    std::array<uint8_t, 8> bytes{};
    bytes[(n - 1) / 8] = static_cast<uint8_t>(0x80U >> ((n - 1) % 8));
    return bytes;
}

// The two block words of SingleBit(n), loaded as the block functions load them.
constexpr std::array<uint32_t, 2> SingleBitBlock(unsigned n) {
    const std::array<uint8_t, 8> bytes = SingleBit(n);
    return {LoadLE32(bytes.data()), LoadLE32(bytes.data() + 4)};
}

// The index of value in table[first, last), or N when it is absent.
template <std::size_t N>
constexpr std::size_t Find(const std::array<uint8_t, N>& table, unsigned value, std::size_t first = 0,
                           std::size_t last = N) {
    for (std::size_t i = first; i < last; ++i)
        if (table[i] == value) return i;
    return N;
}

constexpr unsigned OnlyBit(uint32_t word) {
    Require(std::has_single_bit(word));
    return static_cast<unsigned>(std::countr_zero(word));
}

// HalfBit[k - 1]: the word bit that holds bit k of a half block (R0 as IP leaves it; L0 must agree).
constexpr std::array<unsigned, 32> HalfBit = [] {
    std::array<unsigned, 32> place{};
    for (unsigned k = 1; k <= 32; ++k) {
        auto [a, b] = SingleBitBlock(IPTable[32 + k - 1]);
        InitialPermutation(a, b);
        Require(b == 0);
        place[k - 1] = OnlyBit(a);
    }
    return place;
}();

// IP sends L0 to the same places in b, and FinalPermutation is IP^-1 on R16 L16 (FIPS 46-3 IP and IP^-1).
static_assert([] {
    for (unsigned k = 1; k <= 32; ++k) {
        auto [a, b] = SingleBitBlock(IPTable[k - 1]);
        InitialPermutation(a, b);
        Require(a == 0 && OnlyBit(b) == HalfBit[k - 1]);
    }
    for (unsigned n = 1; n <= 64; ++n) {
        uint32_t r = n <= 32 ? 1U << HalfBit[n - 1] : 0;
        uint32_t l = n <= 32 ? 0 : 1U << HalfBit[n - 33];
        FinalPermutation(r, l);
        const unsigned bit = l != 0 ? 31 - OnlyBit(ByteSwap32(l)) : 63 - OnlyBit(ByteSwap32(r));
        Require((l == 0) != (r == 0) && FPTable[bit] == n);
    }
    return true;
}());

// PermutedChoice1 is PC-1 of FIPS 46-3 and drops the parity bits.
static_assert([] {
    for (unsigned n = 1; n <= 64; ++n) {
        const std::array<uint8_t, 8> key = SingleBit(n);
        uint32_t c = 0, d = 0;
        PermutedChoice1(key.data(), c, d);
        const std::size_t i = Find(PC1Table, n);
        if (i == PC1Table.size()) {
            Require(c == 0 && d == 0);
            continue;
        }
        Require(i < 28 ? (c == 1U << i && d == 0) : (d == 1U << (i - 28) && c == 0));
    }
    return true;
}());

// A round takes eight six-bit fields: four from R ^ K0 at bits 2, 10, 18, 26 (fields 0-3) and four from
// (R ^ K1) rotated right by 4 at the same bits (fields 4-7). FieldSource is the bit of R ^ K that lands at
// bit q of a field.
constexpr unsigned FieldSource(unsigned field, unsigned q) noexcept {
    const unsigned bit = 2 + 8 * (field % 4) + q;
    return field < 4 ? bit : (bit + 4) % 32;
}

struct FieldMap {
    std::array<unsigned, 8> box{};                   // the S-box a field feeds (0-based)
    std::array<std::array<unsigned, 6>, 8> input{};  // per field bit: the S-box input bit (0 = FIPS bit 1)
};

// Matches each field's six half-block bits with the E selection (FIPS 46-3) of exactly one S-box.
constexpr FieldMap Fields = [] {
    std::array<unsigned, 33> half_bit_at{};  // word bit -> 1-based half-block bit
    for (unsigned k = 1; k <= 32; ++k) half_bit_at[HalfBit[k - 1]] = k;
    FieldMap map;
    unsigned boxes_seen = 0;
    for (unsigned field = 0; field < 8; ++field) {
        unsigned matches = 0;
        for (std::size_t box = 0; box < 8; ++box) {
            std::array<unsigned, 6> input{};
            bool all = true;
            for (unsigned q = 0; q < 6 && all; ++q) {
                const std::size_t at = Find(ETable, half_bit_at[FieldSource(field, q)], 6 * box, 6 * box + 6);
                all = at != ETable.size();
                input[q] = static_cast<unsigned>(at - 6 * box);
            }
            if (!all) continue;
            ++matches;
            map.box[field] = static_cast<unsigned>(box);
            map.input[field] = input;
            boxes_seen |= 1U << box;
        }
        Require(matches == 1);
    }
    Require(boxes_seen == 0xFF);
    return map;
}();

// The round function below reads S1, S3, S5, S7 from R ^ K0 and S2, S4, S6, S8 from the rotated R ^ K1.
static_assert(Fields.box == std::array<unsigned, 8>{0, 2, 4, 6, 1, 3, 5, 7});

// SPTables[box][v]: S-box output for field value v, through P, at its places in a half word.
constexpr std::array<Table64, 8> SPTables = [] {
    std::array<Table64, 8> sp{};
    for (unsigned field = 0; field < 8; ++field) {
        const unsigned box = Fields.box[field];
        for (unsigned v = 0; v < 64; ++v) {
            unsigned in = 0;  // the FIPS six-bit input, bit 1 most significant
            for (unsigned q = 0; q < 6; ++q) in |= ((v >> q) & 1U) << (5 - Fields.input[field][q]);
            const unsigned row = ((in >> 4) & 2U) | (in & 1U);
            const unsigned out = SBoxes[box][row * 16 + ((in >> 1) & 15U)];
            uint32_t word = 0;
            for (unsigned m = 0; m < 4; ++m) {
                if (((out >> (3 - m)) & 1U) == 0) continue;
                const std::size_t at = Find(PTable, 4 * box + m + 1);
                Require(at != PTable.size());
                word |= 1U << HalfBit[at];
            }
            sp[box][v] = word;
        }
    }
    return sp;
}();

// Where subkey bit j (0-based, FIPS order) must stand: word 0 or 1 of the round and the bit in it.
constexpr std::array<unsigned, 2> SubkeyPlace(unsigned j) {
    for (unsigned field = 0; field < 8; ++field)
        for (unsigned q = 0; q < 6; ++q)
            if (Fields.box[field] == j / 6 && Fields.input[field][q] == j % 6)
                return {field < 4 ? 0U : 1U, FieldSource(field, q)};
    Require(false);
    return {};
}

// KeyTables[g][v]: the subkey bits that PC-2 (FIPS 46-3) takes from group g's six bits v, placed in s (C
// groups) or t (D groups) so that word 0 = rotl(t << 16 | low half of s, 2) and word 1 = rotl(s >> 16 |
// high half of t, 6).
constexpr std::array<Table64, 8> KeyTables = [] {
    std::array<Table64, 8> kt{};
    for (unsigned from_d = 0; from_d < 2; ++from_d) {
        for (unsigned p = 0; p < 28; ++p) {
            const unsigned cd_bit = 28 * from_d + p + 1;
            const std::size_t at = Find(PC2Table, cd_bit);
            const bool used = at != PC2Table.size();
            unsigned groups_with_bit = 0;
            for (unsigned g = 0; g < 4; ++g) {
                const uint32_t v = from_d ? DGroup(g, 1U << p) : CGroup(g, 1U << p);
                if (v == 0) continue;
                ++groups_with_bit;
                Require(used);
                const auto [word, bit] = SubkeyPlace(static_cast<unsigned>(at));
                // Undo the word's rotation; its low 16 bits come from s, the high 16 from t.
                const unsigned pre = word == 0 ? (bit + 30) % 32 : (bit + 26) % 32;
                Require((pre >= 16) == (from_d == 1));
                const unsigned source = word == 0 ? (pre < 16 ? pre : pre - 16) : (pre < 16 ? pre + 16 : pre);
                for (unsigned index = 0; index < 64; ++index)
                    if ((index & v) != 0) kt[4 * from_d + g][index] |= 1U << source;
            }
            Require(groups_with_bit == (used ? 1U : 0U));
        }
    }
    return kt;
}();

// ByteTables[box][b]: SPTables[box] indexed by a whole byte whose bits 2-7 are the field, so a round takes
// its eight fields as bytes (one extraction each) instead of shifting and masking six-bit groups.
constexpr std::array<std::array<uint32_t, 256>, 8> ByteTables = [] {
    std::array<std::array<uint32_t, 256>, 8> bt{};
    for (std::size_t box = 0; box < 8; ++box)
        for (std::size_t b = 0; b < 256; ++b) bt[box][b] = SPTables[box][b >> 2];
    return bt;
}();

// f(right, K), with E, the S-boxes and P costing one lookup per S-box.
inline uint32_t F(uint32_t right, const uint32_t* k) noexcept {
    const uint32_t u = right ^ k[0];
    const uint32_t t = RotateRight32(right ^ k[1], 4);
    return ByteTables[0][Byte0(u)] ^ ByteTables[2][Byte1(u)] ^ ByteTables[4][Byte2(u)] ^ ByteTables[6][Byte3(u)] ^
           ByteTables[1][Byte0(t)] ^ ByteTables[3][Byte1(t)] ^ ByteTables[5][Byte2(t)] ^ ByteTables[7][Byte3(t)];
}

}  // namespace

void TCF_customdes::BuildKeySchedule(const uint8_t* key, Schedule& schedule) noexcept {
    uint32_t c = 0, d = 0, s = 0, t = 0;
    PermutedChoice1(key, c, d);
    for (std::size_t round = 0; round < 16; ++round) {
        c = RotateHalf(c, KeyShifts[round]);
        d = RotateHalf(d, KeyShifts[round]);
        s = KeyTables[0][CGroup(0, c)] | KeyTables[1][CGroup(1, c)] | KeyTables[2][CGroup(2, c)] |
            KeyTables[3][CGroup(3, c)];
        t = KeyTables[4][DGroup(0, d)] | KeyTables[5][DGroup(1, d)] | KeyTables[6][DGroup(2, d)] |
            KeyTables[7][DGroup(3, d)];
        schedule[2 * round] = RotateLeft32((t << 16) | (s & 0x0000FFFF), 2);
        schedule[2 * round + 1] = RotateLeft32((s >> 16) | (t & 0xFFFF0000), 6);
    }
    SecureWipe(&c, sizeof(c));
    SecureWipe(&d, sizeof(d));
    SecureWipe(&s, sizeof(s));
    SecureWipe(&t, sizeof(t));
}

namespace {

// The 16 rounds of one stage on N blocks, each block in one 64-bit word with the half f reads in the low 32
// bits: a rotation by 32 is the exchange of the halves. One round per loop step: unrolled, three stages of
// many lanes outgrow the instruction caches.
template <std::size_t N, bool Decrypt>
inline void Stage(uint64_t* v, const uint32_t* k) noexcept {
    for (std::size_t r = 0; r < 16; ++r) {
        const uint32_t* kr = k + (Decrypt ? 30 - 2 * r : 2 * r);  // K16 first when decrypting
        for (std::size_t j = 0; j < N; ++j) v[j] = std::rotr(v[j], 32) ^ F(static_cast<uint32_t>(v[j]), kr);
    }
}

// FP of one stage followed by IP of the next leaves the halves exchanged, so that is all that happens
// between stages. One stage, or three of alternating direction (EDE or its inverse), starting with First.
template <std::size_t N, std::size_t S, bool First>
void Blocks(const uint8_t* in, uint8_t* out, const uint32_t* const* keys) noexcept {
    static_assert(S == 1 || S == 3);
    uint64_t v[N];
    for (std::size_t j = 0; j < N; ++j) {
        uint32_t a = LoadLE32(in + 8 * j);
        uint32_t b = LoadLE32(in + 8 * j + 4);
        InitialPermutation(a, b);
        v[j] = (uint64_t{b} << 32) | a;
    }
    Stage<N, First>(v, keys[0]);
    if constexpr (S == 3) {
        for (std::size_t j = 0; j < N; ++j) v[j] = std::rotr(v[j], 32);
        Stage<N, !First>(v, keys[1]);
        for (std::size_t j = 0; j < N; ++j) v[j] = std::rotr(v[j], 32);
        Stage<N, First>(v, keys[2]);
    }
    for (std::size_t j = 0; j < N; ++j) {
        auto a = static_cast<uint32_t>(v[j]);
        auto b = static_cast<uint32_t>(v[j] >> 32);
        FinalPermutation(a, b);
        StoreLE32(out + 8 * j, b);
        StoreLE32(out + 8 * j + 4, a);
    }
}

template <std::size_t S, bool First>
void RunLanes(const uint8_t* in, uint8_t* out, std::size_t blocks, const uint32_t* const* keys) noexcept {
    RunInLanes<8, 8>(in, out, blocks,
                     [keys](auto n, const uint8_t* i, uint8_t* o) { Blocks<n(), S, First>(i, o, keys); });
}

}  // namespace

// ---- The bit-sliced form: vector n holds bit n of 512 (WebAssembly: 128) blocks, one block per bit ----

namespace {

#if defined(VORREL_DES_SLICED)

using namespace detail::des_slice;  // NOLINT(google-build-using-namespace): the rounds are this file's own

constexpr std::size_t kSliceBlocks = 64 * kSliceWords;
constexpr std::size_t kStageMasks = std::size_t{16} * 48;  // key words per stage: 16 rounds of 48 bits
constexpr std::size_t kSliceMinBlocks = 64;                // below this a batch costs more than the table path

#endif

#if defined(VORREL_DES_SLICED) && !defined(VORREL_DES_SLICED_WASM)

// The OS must save the ZMM state (XCR0 bits 1, 2, 5, 6 and 7) before AVX-512 may be used.
__attribute__((target("xsave"))) bool OsSavesZmm() noexcept { return (_xgetbv(0) & 0xE6U) == 0xE6U; }

bool DetectAvx512() noexcept {
    unsigned r[4] = {};
    detail::Cpuid(0, 0, r);
    if (r[0] < 7) return false;
    detail::Cpuid(1, 0, r);
    if ((r[2] & (1U << 27)) == 0 || !OsSavesZmm()) return false;
    detail::Cpuid(7, 0, r);
    return (r[1] & (1U << 16)) != 0;
}

bool HasAvx512() noexcept {
    static const bool has = DetectAvx512();
    return has;
}
#endif

constinit std::atomic<bool> slice_allowed{true};

#if defined(VORREL_DES_SLICED)

inline uint64_t LoadBE64(const uint8_t* p) noexcept { return (uint64_t{LoadBE32(p)} << 32) | LoadBE32(p + 4); }
inline void StoreBE64(uint8_t* p, uint64_t v) noexcept {
    StoreBE32(p, static_cast<uint32_t>(v >> 32));
    StoreBE32(p + 4, static_cast<uint32_t>(v));
}

// Blocks to bit vectors: bit n + 1 (FIPS numbering) of block 64 g + j is bit 63 - j of lane g of v[n].
// Lanes past `blocks` are zero.
VORREL_TARGET_SLICED void ToSlices(const uint8_t* in, std::size_t blocks, Slice* v,
                                   uint64_t (*words)[kSliceWords]) noexcept {
    uint64_t t[64];
    for (std::size_t g = 0; g < kSliceWords; ++g) {
        for (std::size_t j = 0; j < 64; ++j) {
            const std::size_t b = 64 * g + j;
            t[j] = b < blocks ? LoadBE64(in + 8 * b) : 0;
        }
        Transpose64(t);
        for (std::size_t n = 0; n < 64; ++n) words[n][g] = t[n];
    }
    for (std::size_t n = 0; n < 64; ++n) v[n] = LoadSlice(words[n]);
    SecureWipe(t, sizeof(t));
}

VORREL_TARGET_SLICED void FromSlices(const Slice* v, std::size_t blocks, uint8_t* out,
                                     uint64_t (*words)[kSliceWords]) noexcept {
    for (std::size_t n = 0; n < 64; ++n) StoreSlice(words[n], v[n]);
    uint64_t t[64];
    for (std::size_t g = 0; g < kSliceWords && 64 * g < blocks; ++g) {
        for (std::size_t n = 0; n < 64; ++n) t[n] = words[n][g];
        Transpose64(t);
        for (std::size_t j = 0; j < 64 && 64 * g + j < blocks; ++j) StoreBE64(out + 8 * (64 * g + j), t[j]);
    }
    SecureWipe(t, sizeof(t));
}

// One stage's key bits as the rounds take them: the same for every block, round n's 48 words of all zeros or all
// ones from masks + 48 n.
struct BroadcastKey {
    const uint32_t* k;
    VORREL_TARGET_SLICED Slice operator()(std::size_t j) const noexcept { return Broadcast(k[j]); }
};
struct BroadcastStage {
    const uint32_t* masks;
    [[nodiscard]] BroadcastKey Round(std::size_t n) const noexcept { return {masks + 48 * n}; }
};

// One batch of at most 512 blocks through S stages of alternating direction, the first in direction First.
template <std::size_t S, bool First>
VORREL_TARGET_SLICED void SliceBatch(const uint8_t* in, uint8_t* out, std::size_t blocks,
                                     const uint32_t* masks) noexcept {
    alignas(64) uint64_t words[64][kSliceWords];
    Slice v[64];
    ToSlices(in, blocks, v, words);
    BroadcastStage stages[S];
    for (std::size_t s = 0; s < S; ++s) stages[s] = {masks + s * kStageMasks};
    SliceBlocks<S, First>(v, stages);
    FromSlices(v, blocks, out, words);
    SecureWipe(words, sizeof(words));
    SecureWipe(v, sizeof(v));
}

// Each stage's 16 x 48 subkey bits in FIPS order, as all-zero or all-one words, read back from the packed
// schedule through SubkeyPlace.
constexpr std::array<std::array<unsigned, 2>, 48> kSubkeyPlaces = [] {
    std::array<std::array<unsigned, 2>, 48> places{};
    for (unsigned j = 0; j < 48; ++j) places[j] = SubkeyPlace(j);
    return places;
}();

template <std::size_t S>
void SliceMasks(const uint32_t* const* keys, uint32_t* masks) noexcept {
    for (std::size_t s = 0; s < S; ++s) {
        for (std::size_t round = 0; round < 16; ++round) {
            for (std::size_t j = 0; j < 48; ++j) {
                const auto [word, bit] = kSubkeyPlaces[j];
                const uint32_t set = (keys[s][2 * round + word] >> bit) & 1U;
                masks[s * kStageMasks + round * 48 + j] = 0U - set;
            }
        }
    }
}

template <std::size_t S, bool First>
void RunSliced(const uint8_t* in, uint8_t* out, std::size_t blocks, const uint32_t* const* keys) noexcept {
    uint32_t masks[S * kStageMasks];
    SliceMasks<S>(keys, masks);
    for (std::size_t done = 0; done < blocks;) {
        const std::size_t n = std::min(kSliceBlocks, blocks - done);
        if (n < kSliceMinBlocks) {
            RunLanes<S, First>(in + 8 * done, out + 8 * done, n, keys);
        } else {
            SliceBatch<S, First>(in + 8 * done, out + 8 * done, n, masks);
        }
        done += n;
    }
    SecureWipe(masks, sizeof(masks));
}

#endif  // VORREL_DES_SLICED

}  // namespace

// Eight blocks at a time hide the table load latency of one block's rounds (four leave it partly exposed). The stages
// alternate direction (one stage, or EDE and its inverse), so the first one's direction fixes them all.
template <std::size_t S>
void TCF_customdes::RunStages(const uint8_t* in, uint8_t* out, std::size_t blocks,
                              const std::array<const Schedule*, S>& schedules,
                              const std::array<bool, S>& decrypt) noexcept {
    std::array<const uint32_t*, S> keys{};
    for (std::size_t s = 0; s < S; ++s) keys[s] = schedules[s]->Data();
#if defined(VORREL_DES_SLICED)
    if (blocks >= kSliceMinBlocks && detail::des_bitslice::Enabled()) {
        if (decrypt[0]) {
            RunSliced<S, true>(in, out, blocks, keys.data());
        } else {
            RunSliced<S, false>(in, out, blocks, keys.data());
        }
        return;
    }
#endif
    if (decrypt[0]) {
        RunLanes<S, true>(in, out, blocks, keys.data());
    } else {
        RunLanes<S, false>(in, out, blocks, keys.data());
    }
}

namespace detail::des_bitslice {

bool Supported() noexcept {
#if defined(VORREL_DES_SLICED_WASM)
    return true;
#elif defined(VORREL_DES_SLICED)
    return HasAvx512();
#else
    return false;
#endif
}

bool Enabled() noexcept { return Supported() && slice_allowed.load(std::memory_order_relaxed); }

void EnableForTesting(bool on) noexcept { slice_allowed.store(on, std::memory_order_relaxed); }

}  // namespace detail::des_bitslice

void TCF_des::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    uint8_t buffer[8] = {};  // missing bytes are zero: Size 56 is bytes 0-6 and a zero byte, not a packed key
    std::copy_n(key, size / 8, buffer);
    BuildKeySchedule(buffer, KeySchedule);
    SecureWipe(buffer, sizeof(buffer));
    ApplyVectorRule(init_vector);
}

void TCF_des::Wipe() noexcept {
    KeySchedule.Fill(0x00);  // DES schedules are erased with zeros, the vector buffers with 0xFF
    TCF_blockcipher::Wipe();
}

void TCF_des::EncryptBlock(const uint8_t* in, uint8_t* out) { EncryptBlocks(in, out, 1); }

void TCF_des::DecryptBlock(const uint8_t* in, uint8_t* out) { DecryptBlocks(in, out, 1); }

void TCF_des::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunStages<1>(in, out, blocks, {&KeySchedule}, {false});
}

void TCF_des::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunStages<1>(in, out, blocks, {&KeySchedule}, {true});
}

void TCF_3des::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    uint8_t buffer[24] = {};  // K1 = bytes 0-7, K2 = bytes 8-15, K3 = bytes 16-23; missing bytes are zero
    std::copy_n(key, size / 8, buffer);
    BuildKeySchedule(buffer, KeySchedule1);
    BuildKeySchedule(buffer + 8, KeySchedule2);
    if (size <= 128) {  // two-key form, K3 = K1; 132 bits take 16 bytes yet still get a zero K3
        std::copy(KeySchedule1.begin(), KeySchedule1.end(), KeySchedule3.begin());
    } else {
        BuildKeySchedule(buffer + 16, KeySchedule3);
    }
    SecureWipe(buffer, sizeof(buffer));
    ApplyVectorRule(init_vector);
}

void TCF_3des::Wipe() noexcept {
    KeySchedule1.Fill(0x00);
    KeySchedule2.Fill(0x00);
    KeySchedule3.Fill(0x00);
    TCF_blockcipher::Wipe();
}

void TCF_3des::EncryptBlock(const uint8_t* in, uint8_t* out) { EncryptBlocks(in, out, 1); }

void TCF_3des::DecryptBlock(const uint8_t* in, uint8_t* out) { DecryptBlocks(in, out, 1); }

// EDE (ANSI X9.52): E with K1, D with K2, E with K3; the decryption undoes it in reverse.
void TCF_3des::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunStages<3>(in, out, blocks, {&KeySchedule1, &KeySchedule2, &KeySchedule3}, {false, true, false});
}

void TCF_3des::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunStages<3>(in, out, blocks, {&KeySchedule3, &KeySchedule2, &KeySchedule1}, {true, false, true});
}

}  // namespace vorrel
