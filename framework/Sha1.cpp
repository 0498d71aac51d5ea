// SHA-1 as FIPS 180-1 defines it; constants from sections 5 and 7.
#include "framework/Sha1.h"

#include <algorithm>

#include "framework/BlockCipher.h"  // VORREL_UNROLL
#include "framework/Cipher.h"
#include "framework/CpuId.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define VORREL_SHA1_X86 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define VORREL_TARGET_SHA
#else
// GCC and Clang accept the SHA intrinsics only in functions compiled for these features. Setting
// them per function keeps the rest of the file runnable on any x86 CPU, so a function with this
// mark may run only after HasShaNi has returned true.
#define VORREL_TARGET_SHA __attribute__((target("sha,ssse3,sse4.1")))
#endif
#endif

namespace vorrel {
namespace {

constexpr uint32_t kRoundConstants[4] = {0x5A827999U, 0x6ED9EBA1U, 0x8F1BBCDCU, 0xCA62C1D6U};

template <int Section>
constexpr uint32_t RoundFunction(uint32_t b, uint32_t c, uint32_t d) noexcept {
    // Each bit of b picks c or d without a NOT: where b is 1 the result is d ^ c ^ d = c, where it
    // is 0 it is d. Sections 1 and 3 fall through to the plain XOR.
    if constexpr (Section == 0) return d ^ (b & (c ^ d));        // (b & c) | (~b & d)
    if constexpr (Section == 2) return (b & c) | (d & (b | c));  // majority
    return b ^ c ^ d;
}

// One step with the variables renamed instead of shifted: the caller rotates the argument order.
template <int Section>
inline void Step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t w) noexcept {
    // e takes the new A in place and b its rotation, so the caller's next step passes e first and
    // a second. The sum must come before the rotation, because the round function needs the old b.
    e += RotateLeft32(a, 5) + RoundFunction<Section>(b, c, d) + kRoundConstants[Section] + w;
    b = RotateLeft32(b, 30);
}

// The message schedule in a 16-word ring: word t for t >= 16 replaces word t - 16.
inline uint32_t ScheduleWord(uint32_t* w, std::size_t t) noexcept {
    if (t < 16) return w[t];
    // Since (t - 16) and t share a slot, w[t & 15] still holds word t - 16 here. For t = 16 this
    // reads slots 13, 8, 2 and 0, then overwrites slot 0. It works only if each t is asked for
    // once, in ascending order.
    const uint32_t next = RotateLeft32(w[(t - 3) & 15U] ^ w[(t - 8) & 15U] ^ w[(t - 14) & 15U] ^ w[t & 15U], 1);
    w[t & 15U] = next;
    return next;
}

// Five renamed steps bring every variable back to its own role, so the loop advances by five and
// a..e need no shuffling between iterations or sections. Section 1, for example, covers steps 20
// to 39.
template <int Section>
inline void TwentySteps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* w) noexcept {
    constexpr std::size_t kFirst = std::size_t{20} * Section;
    VORREL_UNROLL
    for (std::size_t t = kFirst; t < kFirst + 20; t += 5) {
        Step<Section>(a, b, c, d, e, ScheduleWord(w, t));
        Step<Section>(e, a, b, c, d, ScheduleWord(w, t + 1));
        Step<Section>(d, e, a, b, c, ScheduleWord(w, t + 2));
        Step<Section>(c, d, e, a, b, ScheduleWord(w, t + 3));
        Step<Section>(b, c, d, e, a, ScheduleWord(w, t + 4));
    }
}

void CompressPortable(uint32_t state[5], const uint8_t* data, std::size_t blocks) noexcept {
    uint32_t w[16];
    for (; blocks > 0; --blocks, data += 64) {
        for (std::size_t t = 0; t < 16; ++t) w[t] = LoadBE32(data + 4 * t);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        TwentySteps<0>(a, b, c, d, e, w);
        TwentySteps<1>(a, b, c, d, e, w);
        TwentySteps<2>(a, b, c, d, e, w);
        TwentySteps<3>(a, b, c, d, e, w);
        // The block's result is added to the state it started from, and the sum is the starting
        // state of the next block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    SecureWipe(w, sizeof(w));  // the schedule is derived from the message (a passphrase)
}

#if defined(VORREL_SHA1_X86)

bool DetectShaNi() noexcept {
    unsigned r[4] = {};
    detail::Cpuid(0, 0, r);
    // Leaf 0 returns the highest leaf the CPU knows; leaf 7, which holds the SHA bit, means
    // nothing on a CPU that stops below it.
    if (r[0] < 7) return false;
    detail::Cpuid(1, 0, r);
    const bool ssse3 = (r[2] & (1U << 9)) != 0;
    const bool sse41 = (r[2] & (1U << 19)) != 0;
    detail::Cpuid(7, 0, r);
    return ssse3 && sse41 && (r[1] & (1U << 29)) != 0;
}

bool HasShaNi() noexcept {
    // CPUID is slow, so it is asked once; the static's initialisation is thread-safe.
    static const bool has = DetectShaNi();
    return has;
}

// W[g] for the four-word groups g >= 4, from the four groups before it.
VORREL_TARGET_SHA inline __m128i NextWords(__m128i w4, __m128i w3, __m128i w2, __m128i w1) noexcept {
    // The first instruction joins words t-16 and t-14, the XOR adds t-8, and the last adds t-3 and
    // rotates by one. That last one also feeds the group's first new word into its fourth, which
    // depends on it.
    return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w4, w3), w2), w1);
}

// Four steps: E comes from the state before the previous four steps, A..D advance by four.
template <int Function>
VORREL_TARGET_SHA inline void FourSteps(__m128i& abcd, __m128i& previous, __m128i words) noexcept {
    // E is the A of four steps earlier rotated left by 30, so it is derived from previous and
    // added to the top word.
    const __m128i e = _mm_sha1nexte_epu32(previous, words);
    previous = abcd;
    // Function picks both the round function and its constant, which is why kRoundConstants is not
    // used on this path.
    abcd = _mm_sha1rnds4_epu32(abcd, e, Function);
}

// Groups g..g+3 with g >= 4: each group's words replace the words of group g - 4.
template <int F0, int F1, int F2, int F3>
VORREL_TARGET_SHA inline void SixteenSteps(__m128i& abcd, __m128i& previous, __m128i& w0, __m128i& w1, __m128i& w2,
                                           __m128i& w3) noexcept {
    w0 = NextWords(w0, w1, w2, w3);
    FourSteps<F0>(abcd, previous, w0);
    w1 = NextWords(w1, w2, w3, w0);
    FourSteps<F1>(abcd, previous, w1);
    w2 = NextWords(w2, w3, w0, w1);
    FourSteps<F2>(abcd, previous, w2);
    w3 = NextWords(w3, w0, w1, w2);
    FourSteps<F3>(abcd, previous, w3);
}

VORREL_TARGET_SHA void CompressShaNi(uint32_t state[5], const uint8_t* data, std::size_t blocks) noexcept {
    // Big-endian words with the first in the top lane, as the instructions take them.
    const __m128i order = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    // 0x1B reverses the four lanes, putting A in the top one; the same shuffle restores memory
    // order at the end.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcd_before = abcd;
        const __m128i e_before = e0;
        const auto* p = reinterpret_cast<const __m128i*>(data);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(p), order);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(p + 1), order);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(p + 2), order);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(p + 3), order);
        __m128i previous = abcd;
        // The first group has no earlier A to derive E from, so E is added directly. The lower
        // lanes of e0 must be zero, or they would alter the other three words.
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, w0), 0);
        FourSteps<0>(abcd, previous, w1);
        FourSteps<0>(abcd, previous, w2);
        FourSteps<0>(abcd, previous, w3);
        // The arguments change per group of four steps: group 4 (steps 16..19) still belongs to
        // section 0, group 5 starts section 1 at step 20.
        SixteenSteps<0, 1, 1, 1>(abcd, previous, w0, w1, w2, w3);  // steps 16..31
        SixteenSteps<1, 1, 2, 2>(abcd, previous, w0, w1, w2, w3);  // 32..47
        SixteenSteps<2, 2, 2, 3>(abcd, previous, w0, w1, w2, w3);  // 48..63
        SixteenSteps<3, 3, 3, 3>(abcd, previous, w0, w1, w2, w3);  // 64..79
        // Derives the final E and adds the block's starting E in one instruction; the zero lower
        // lanes of e_before carry over to the next block.
        e0 = _mm_sha1nexte_epu32(previous, e_before);
        abcd = _mm_add_epi32(abcd, abcd_before);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#endif  // VORREL_SHA1_X86

using CompressFunction = void (*)(uint32_t*, const uint8_t*, std::size_t) noexcept;

CompressFunction FunctionFor(Sha1Path path) noexcept {
#if defined(VORREL_SHA1_X86)
    // Checking the CPU here too means that an unsupported request gets the portable code instead
    // of an illegal instruction.
    if (path == Sha1Path::kShaNi && HasShaNi()) return CompressShaNi;
#else
    (void)path;
#endif
    return CompressPortable;
}

}  // namespace

bool Sha1PathSupported(Sha1Path path) noexcept {
    switch (path) {
        case Sha1Path::kPortable: return true;
        case Sha1Path::kShaNi:
#if defined(VORREL_SHA1_X86)
            return HasShaNi();
#else
            return false;
#endif
    }
    return false;
}

Sha1Path Sha1FastestPath() noexcept {
    return Sha1PathSupported(Sha1Path::kShaNi) ? Sha1Path::kShaNi : Sha1Path::kPortable;
}

void Sha1Compress(uint32_t state[5], const uint8_t* data, std::size_t blocks) noexcept {
    static const CompressFunction fastest = FunctionFor(Sha1FastestPath());
    fastest(state, data, blocks);
}

void Sha1Compress(Sha1Path path, uint32_t state[5], const uint8_t* data, std::size_t blocks) noexcept {
    FunctionFor(path)(state, data, blocks);
}

TCF_sha1::~TCF_sha1() { Wipe(); }

bool TCF_sha1::UsePathForTesting(Sha1Path path) noexcept {
    if (!Sha1PathSupported(path)) return false;
    path_ = path;
    return true;
}

void TCF_sha1::Init() {
    // Drops any unfinished message. Wipe clears initialized_, so the flag is set only after it.
    Wipe();
    std::copy_n(kSha1Initial, 5, StateWords.Data());
    initialized_ = true;
}

void TCF_sha1::Wipe() noexcept {
    BitCountHigh = 0;
    BitCountLow = 0;
    PendingCount = 0;
    PendingBlock.Fill(0);
    StateWords.Fill(0);
    initialized_ = false;
}

void TCF_sha1::Update(const uint8_t* buffer, int32_t size) {
    RequireInitializedHash();
    if (size <= 0) return;
    // The length is kept in bits as two 32-bit halves, joined here so that the carry reaches the
    // high one.
    const uint64_t bits = ((uint64_t{BitCountHigh} << 32) | BitCountLow) + uint64_t(uint32_t(size)) * 8U;
    BitCountHigh = static_cast<uint32_t>(bits >> 32);
    BitCountLow = static_cast<uint32_t>(bits);
    auto remaining = static_cast<std::size_t>(size);
    if (PendingCount > 0) {
        // With 60 bytes pending and 100 arriving, 4 complete the block, 64 are compressed from the
        // buffer and 32 stay pending.
        const std::size_t take = std::min(static_cast<std::size_t>(64 - PendingCount), remaining);
        std::copy_n(buffer, take, PendingBlock.Data() + PendingCount);
        buffer += take;
        remaining -= take;
        PendingCount += static_cast<int32_t>(take);
        // Between calls PendingCount stays below 64, which leaves Final room for its 0x80 byte.
        if (PendingCount < 64) return;
        ProcessBlock();
    }
    const std::size_t whole = remaining / 64;  // straight from the caller's buffer, no copy
    if (whole > 0) Sha1Compress(path_, StateWords.Data(), buffer, whole);
    buffer += whole * 64;
    remaining -= whole * 64;
    std::copy_n(buffer, remaining, PendingBlock.Data());
    PendingCount = static_cast<int32_t>(remaining);
}

void TCF_sha1::Final(uint8_t* digest) {
    RequireInitializedHash();
    uint8_t* block = PendingBlock.Data();
    block[PendingCount] = 0x80;
    std::fill(block + PendingCount + 1, block + 64, uint8_t{0});
    // A 55-byte tail puts 0x80 at offset 55 and the length right after it; a 56-byte tail has 0x80
    // where the length belongs.
    if (PendingCount >= 56) {  // no room for the length: it goes into one more block
        ProcessBlock();
        std::fill(block, block + 56, uint8_t{0});
    }
    StoreBE32(block + 56, BitCountHigh);
    StoreBE32(block + 60, BitCountLow);
    ProcessBlock();
    for (std::size_t i = 0; i < 5; ++i) StoreBE32(digest + 4 * i, StateWords[i]);
    // This also clears initialized_, so the next message needs a new Init.
    Wipe();
}

void TCF_sha1::ProcessBlock() noexcept {
    Sha1Compress(path_, StateWords.Data(), PendingBlock.Data(), 1);
    PendingCount = 0;
}

bool TCF_sha1::SelfTest() {
    // FIPS 180-1 Appendices A and B.
    static constexpr uint8_t kDigestA[20] = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                                             0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
    static constexpr uint8_t kDigestB[20] = {0x84, 0x98, 0x3E, 0x44, 0x1C, 0x3B, 0xD2, 0x6E, 0xBA, 0xAE,
                                             0x4A, 0xA1, 0xF9, 0x51, 0x29, 0xE5, 0xE5, 0x46, 0x70, 0xF1};
    TCF_sha1 hash;
    uint8_t digest[20];
    hash.Init();
    hash.UpdateText("abc");
    hash.Final(digest);
    const bool a_ok = BytesEqual(digest, kDigestA, 20);
    hash.Init();
    // These 56 bytes make Final take its extra-block branch, which "abc" does not reach.
    hash.UpdateText("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    hash.Final(digest);
    const bool b_ok = BytesEqual(digest, kDigestB, 20);
    return a_ok && b_ok;
}

}  // namespace vorrel
