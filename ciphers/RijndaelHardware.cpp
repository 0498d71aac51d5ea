// Rijndael through AES-NI and VAES intrinsics. Each function carries its own target attribute, so the rest of
// the build stays portable and these run only after the CPU check has passed.
#include "ciphers/RijndaelHardware.h"

#include <type_traits>

#include "framework/BlockCipher.h"  // VORREL_UNROLL
#include "framework/CpuId.h"
#include "framework/Lanes.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
// Selects between the intrinsic kernels and the empty stubs at the end, which keep the same
// signatures so callers link on every architecture.
#define VORREL_X86 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define VORREL_TARGET_AES
#define VORREL_TARGET_VAES
#define VORREL_TARGET_VAES512
#else
// GCC and Clang inline a function only into a caller whose target set covers its own, so the three
// sets below are nested: each wider one repeats the narrower one's features. Drop one from a wider
// set and the shared helpers, such as Load or Blocks, no longer inline into it. MSVC accepts the
// intrinsics without attributes, hence the empty macros there.
#define VORREL_TARGET_AES __attribute__((target("aes,sse4.1")))
#define VORREL_TARGET_VAES __attribute__((target("aes,sse4.1,avx2,vaes")))
#define VORREL_TARGET_VAES512 __attribute__((target("aes,sse4.1,avx2,vaes,avx512f")))
#endif
#endif

namespace vorrel::detail::rijndael_hw {

#if defined(VORREL_X86)
namespace {

// Detect sets these so that vaes512 implies vaes and vaes implies aes. The kernels depend on that:
// the 512-bit ones hand their remainder to the 256-bit ones, which in turn finish on AES-NI.
struct CpuFeatures {
    bool aes = false;
    bool vaes = false;
    bool vaes512 = false;
};

// The register state the OS saves (XCR0; OSXSAVE checked first): bits 1 and 2 for the YMM registers, 5 to 7
// as well for the ZMM registers and the mask registers.
#if !defined(_MSC_VER) || defined(__clang__)
__attribute__((target("xsave")))
#endif
uint64_t
OsSavedState() noexcept {
    // XGETBV raises an illegal-instruction fault unless the OS has enabled XSAVE, so the caller
    // must have seen the OSXSAVE bit first.
    return static_cast<uint64_t>(_xgetbv(0));
}

// Starts with every feature false and turns on only what is proven, so each early exit or failed
// test leaves the slower path selected.
CpuFeatures Detect() noexcept {
    CpuFeatures f;
    // Filled in the order EAX, EBX, ECX, EDX.
    unsigned r[4] = {};
    detail::Cpuid(0, 0, r);
    const unsigned max_leaf = r[0];
    if (max_leaf < 1) return f;
    detail::Cpuid(1, 0, r);
    const bool sse41 = (r[2] & (1U << 19)) != 0;
    // SSE4.1 is demanded along with AES because the target attribute allows the compiler to emit
    // either in the AES-NI kernels.
    f.aes = sse41 && (r[2] & (1U << 25)) != 0;
    const bool osxsave = (r[2] & (1U << 27)) != 0;
    const bool avx = (r[2] & (1U << 28)) != 0;
    // Without OSXSAVE the mask stays 0, so both register-state tests below fail.
    const uint64_t saved = osxsave ? OsSavedState() : 0;
    // CPU support alone is not enough: if the OS did not save the YMM state, a context switch
    // would corrupt it. Leaf 7 is queried only when it exists, since a CPU may answer an
    // out-of-range leaf with another leaf's data.
    if (max_leaf >= 7 && f.aes && avx && (saved & 0x06U) == 0x06U) {
        detail::Cpuid(7, 0, r);
        const bool avx2 = (r[1] & (1U << 5)) != 0;
        const bool avx512f = (r[1] & (1U << 16)) != 0;
        f.vaes = avx2 && (r[2] & (1U << 9)) != 0;
        // 0xE6 is bits 1, 2, 5, 6 and 7 together. A saved state of 0xE7 passes; 0x07 leaves only
        // 0x06 after masking, so such a system gets vaes but not vaes512.
        f.vaes512 = f.vaes && avx512f && (saved & 0xE6U) == 0xE6U;
    }
    return f;
}

const CpuFeatures& Features() noexcept {
    // Detection runs once, on the first call; the language makes this initialisation thread-safe,
    // and later calls just read the result.
    static const CpuFeatures features = Detect();
    return features;
}

// Unaligned on purpose: callers' buffers and the chain block may start at any address. Sixteen
// bytes must be readable.
template <typename T>
VORREL_TARGET_AES inline __m128i Load(const T* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
VORREL_TARGET_AES inline void Store(uint8_t* p, __m128i v) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// Reads 32 bytes: two neighbouring blocks of data, or a whole key slot, whose two copies of the
// round key fill both lanes.
template <typename T>
VORREL_TARGET_VAES inline __m256i LoadWide(const T* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VORREL_TARGET_VAES inline void StoreWide(uint8_t* p, __m256i v) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// All rounds on N blocks in registers: several blocks in flight cover the instructions' latency.
template <std::size_t N, bool Decrypt, std::size_t R>
VORREL_TARGET_AES inline void Rounds(__m128i* b, const uint8_t* keys) noexcept {
    // Slot 0 is XORed in before the first round, so R rounds read R + 1 slots: 0 to 10 when R is
    // 10. Slots are taken in ascending order for both directions, so a decryption schedule must
    // already be reversed and in the equivalent-inverse form that AESDEC expects.
    const __m128i first = Load(keys);
    for (std::size_t j = 0; j < N; ++j) b[j] = _mm_xor_si128(b[j], first);
    VORREL_UNROLL
    for (std::size_t r = 1; r < R; ++r) {
        const __m128i k = Load(keys + kKeySlot * r);
        // Decrypt is a template constant, so the choice costs no branch at run time. One key load
        // serves all N blocks.
        for (std::size_t j = 0; j < N; ++j) b[j] = Decrypt ? _mm_aesdec_si128(b[j], k) : _mm_aesenc_si128(b[j], k);
    }
    // The last AES round has no MixColumns step, so it needs its own instruction.
    const __m128i last = Load(keys + kKeySlot * R);
    for (std::size_t j = 0; j < N; ++j)
        b[j] = Decrypt ? _mm_aesdeclast_si128(b[j], last) : _mm_aesenclast_si128(b[j], last);
}

template <std::size_t N, bool Decrypt, std::size_t R>
VORREL_TARGET_VAES inline void WideRounds(__m256i* b, const uint8_t* keys) noexcept {
    // Same sequence as Rounds, but each register holds two independent blocks. The instructions
    // work on each 128-bit lane separately, so the round key has to be present in both.
    const __m256i first = LoadWide(keys);
    for (std::size_t j = 0; j < N; ++j) b[j] = _mm256_xor_si256(b[j], first);
    VORREL_UNROLL
    for (std::size_t r = 1; r < R; ++r) {
        const __m256i k = LoadWide(keys + kKeySlot * r);
        for (std::size_t j = 0; j < N; ++j)
            b[j] = Decrypt ? _mm256_aesdec_epi128(b[j], k) : _mm256_aesenc_epi128(b[j], k);
    }
    const __m256i last = LoadWide(keys + kKeySlot * R);
    for (std::size_t j = 0; j < N; ++j)
        b[j] = Decrypt ? _mm256_aesdeclast_epi128(b[j], last) : _mm256_aesenclast_epi128(b[j], last);
}

// Four blocks per 512-bit register; each round key is the slot's 16 bytes copied to the four lanes.
template <typename T>
VORREL_TARGET_VAES512 inline __m512i Load512(const T* p) noexcept {
    return _mm512_loadu_si512(reinterpret_cast<const void*>(p));
}
VORREL_TARGET_VAES512 inline void Store512(uint8_t* p, __m512i v) noexcept {
    _mm512_storeu_si512(reinterpret_cast<void*>(p), v);
}
VORREL_TARGET_VAES512 inline __m512i RoundKey512(const uint8_t* slot) noexcept {
    // The zero-masked forms, all lanes selected: the plain ones start from an undefined value that GCC 12
    // reports as uninitialised.
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot)));
}

template <std::size_t N, bool Decrypt, std::size_t R>
VORREL_TARGET_VAES512 inline void Rounds512(__m512i* b, const uint8_t* keys) noexcept {
    // The key is broadcast from 16 bytes rather than loaded whole: a slot holds only two copies,
    // and a 64-byte load would run on into the next round's key.
    const __m512i first = RoundKey512(keys);
    for (std::size_t j = 0; j < N; ++j) b[j] = _mm512_xor_si512(b[j], first);
    VORREL_UNROLL
    for (std::size_t r = 1; r < R; ++r) {
        const __m512i k = RoundKey512(keys + kKeySlot * r);
        for (std::size_t j = 0; j < N; ++j)
            b[j] = Decrypt ? _mm512_aesdec_epi128(b[j], k) : _mm512_aesenc_epi128(b[j], k);
    }
    const __m512i last = RoundKey512(keys + kKeySlot * R);
    for (std::size_t j = 0; j < N; ++j)
        b[j] = Decrypt ? _mm512_aesdeclast_epi128(b[j], last) : _mm512_aesenclast_epi128(b[j], last);
}

template <std::size_t N, bool Decrypt, std::size_t R>
VORREL_TARGET_AES inline void Blocks(const uint8_t* keys, const uint8_t* in, uint8_t* out) noexcept {
    // All N blocks are loaded before any is stored, so in and out may be the same buffer.
    __m128i b[N];
    for (std::size_t j = 0; j < N; ++j) b[j] = Load(in + 16 * j);
    Rounds<N, Decrypt, R>(b, keys);
    for (std::size_t j = 0; j < N; ++j) Store(out + 16 * j, b[j]);
}

template <std::size_t N, bool Decrypt, std::size_t R>
VORREL_TARGET_VAES inline void WideBlocks(const uint8_t* keys, const uint8_t* in, uint8_t* out) noexcept {
    // Handles 2 * N blocks, 32 * N bytes, and like Blocks loads them all before the first store.
    __m256i b[N];
    for (std::size_t j = 0; j < N; ++j) b[j] = LoadWide(in + 32 * j);
    WideRounds<N, Decrypt, R>(b, keys);
    for (std::size_t j = 0; j < N; ++j) StoreWide(out + 32 * j, b[j]);
}

template <bool Decrypt, std::size_t R>
VORREL_TARGET_AES void RunAesNi(const uint8_t* keys, const uint8_t* in, uint8_t* out, std::size_t blocks) noexcept {
    std::size_t i = 0;
    // The bound is written as i + 8 <= blocks because blocks - 8 would wrap for fewer than eight
    // blocks. With 19 blocks this loop takes 16 and the next one takes the last three singly.
    for (; i + 8 <= blocks; i += 8) Blocks<8, Decrypt, R>(keys, in + 16 * i, out + 16 * i);
    for (; i < blocks; ++i) Blocks<1, Decrypt, R>(keys, in + 16 * i, out + 16 * i);
}

// Sixteen blocks in eight 256-bit registers per step, then pairs, then a last single block on AES-NI.
template <bool Decrypt, std::size_t R>
VORREL_TARGET_VAES void RunVaes(const uint8_t* keys, const uint8_t* in, uint8_t* out, std::size_t blocks) noexcept {
    std::size_t i = 0;
    // With 23 blocks this takes 0 to 15, the pair loop takes 16 to 21, and block 22 is left for
    // the single step.
    for (; i + 16 <= blocks; i += 16) WideBlocks<8, Decrypt, R>(keys, in + 16 * i, out + 16 * i);
    for (; i + 2 <= blocks; i += 2) WideBlocks<1, Decrypt, R>(keys, in + 16 * i, out + 16 * i);
    // The pair loop leaves at most one block, so a single test is enough.
    if (i < blocks) Blocks<1, Decrypt, R>(keys, in + 16 * i, out + 16 * i);
}

// 32 blocks in eight 512-bit registers per step; what is left goes to the 256-bit form.
template <bool Decrypt, std::size_t R>
VORREL_TARGET_VAES512 void RunVaes512(const uint8_t* keys, const uint8_t* in, uint8_t* out,
                                      std::size_t blocks) noexcept {
    constexpr std::size_t kLanes = 8;
    std::size_t i = 0;
    // i counts blocks, not bytes or registers: register j starts at block i + 4 * j.
    for (; i + 4 * kLanes <= blocks; i += 4 * kLanes) {
        __m512i b[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j) b[j] = Load512(in + 16 * (i + 4 * j));
        Rounds512<kLanes, Decrypt, R>(b, keys);
        for (std::size_t j = 0; j < kLanes; ++j) Store512(out + 16 * (i + 4 * j), b[j]);
    }
    // Between 0 and 31 blocks remain. With 70 blocks, two steps take 64 and RunVaes gets 6, which
    // it does as three pairs.
    RunVaes<Decrypt, R>(keys, in + 16 * i, out + 16 * i, blocks - i);
}

// The chained forms. Every load of a group's ciphertext comes before the store that could overwrite it in
// place, and the last ciphertext block of a group is carried in a register to the next.

// CBC: P[i] = D(C[i]) ^ C[i-1]. Stored from the last block down, so C[i-1] is still there when read.
template <std::size_t R>
VORREL_TARGET_AES std::size_t CbcAesNi(const uint8_t* keys, const uint8_t* in, uint8_t* out, std::size_t blocks,
                                       __m128i& prev) noexcept {
    // On entry prev is the ciphertext block before in, and on return it is the last one consumed;
    // with no blocks it is unchanged. Decryption can run eight blocks at once because every input
    // it needs is ciphertext that is already known.
    std::size_t i = 0;
    for (; i + 8 <= blocks; i += 8) {
        __m128i b[8];
        for (std::size_t j = 0; j < 8; ++j) b[j] = Load(in + 16 * (i + j));
        // Kept before Rounds replaces b[7] with its decrypted value; the next group needs the
        // ciphertext.
        const __m128i next = b[7];
        Rounds<8, true, R>(b, keys);
        // The test-then-decrement form gives j = 7 down to 1 without the unsigned index wrapping.
        // Going upwards in place, the store of block j - 1 would destroy the ciphertext that block
        // j still has to be XORed with.
        for (std::size_t j = 8; j-- > 1;) Store(out + 16 * (i + j), _mm_xor_si128(b[j], Load(in + 16 * (i + j - 1))));
        // The first block's predecessor lies outside the group, and in place its memory already
        // holds plaintext, so it comes from the register.
        Store(out + 16 * i, _mm_xor_si128(b[0], prev));
        prev = next;
    }
    for (; i < blocks; ++i) {
        __m128i b[1] = {Load(in + 16 * i)};
        const __m128i next = b[0];
        Rounds<1, true, R>(b, keys);
        Store(out + 16 * i, _mm_xor_si128(b[0], prev));
        prev = next;
    }
    return i;
}

// Block CFB: P[i] = C[i] ^ E(C[i-1]).
template <std::size_t R>
VORREL_TARGET_AES std::size_t CfbAesNi(const uint8_t* keys, const uint8_t* in, uint8_t* out, std::size_t blocks,
                                       __m128i& prev) noexcept {
    // CFB runs the forward cipher even to decrypt, so keys must be the encryption schedule. The
    // prev contract is that of CbcAesNi.
    std::size_t i = 0;
    for (; i + 8 <= blocks; i += 8) {
        __m128i b[8];
        // The cipher inputs are the ciphertext moved up by one block: the carried block, then
        // blocks i to i + 6.
        b[0] = prev;
        for (std::size_t j = 1; j < 8; ++j) b[j] = Load(in + 16 * (i + j - 1));
        // Read before the stores below, which in place would turn block i + 7 into plaintext.
        prev = Load(in + 16 * (i + 7));
        Rounds<8, false, R>(b, keys);
        // Ascending order works here: the preceding blocks are already in registers, and each
        // store needs only the ciphertext at its own position.
        for (std::size_t j = 0; j < 8; ++j) Store(out + 16 * (i + j), _mm_xor_si128(b[j], Load(in + 16 * (i + j))));
    }
    for (; i < blocks; ++i) {
        __m128i b[1] = {prev};
        // prev does double duty: the block just read is the XOR operand below and also the cipher
        // input of the next turn, so b must have taken the old value first.
        prev = Load(in + 16 * i);
        Rounds<1, false, R>(b, keys);
        Store(out + 16 * i, _mm_xor_si128(b[0], prev));
    }
    return i;
}

template <std::size_t R>
VORREL_TARGET_AES void CbcChained(const uint8_t* keys, const uint8_t* in, uint8_t* out, std::size_t blocks,
                                  uint8_t* chain) noexcept {
    // chain is 16 bytes, read at the start and rewritten at the end, so successive calls continue
    // one message: 5 blocks and then 3 give the same output as 8 at once.
    __m128i prev = Load(chain);
    CbcAesNi<R>(keys, in, out, blocks, prev);
    Store(chain, prev);
}

template <std::size_t R>
VORREL_TARGET_AES void CfbChained(const uint8_t* keys, const uint8_t* in, uint8_t* out, std::size_t blocks,
                                  uint8_t* chain) noexcept {
    // As in CbcChained, chain receives the last ciphertext block, not plaintext, and keeps its
    // value when blocks is 0.
    __m128i prev = Load(chain);
    CfbAesNi<R>(keys, in, out, blocks, prev);
    Store(chain, prev);
}

// 256-bit registers in flight per step of the chained forms: more than the eight that cover the
// instruction's latency, so that loads and the chaining XORs leave no gap.
constexpr std::size_t kWideLanes = 12;

// The 256-bit forms take pairs (C[i-1], C[i]) with one unaligned load; the group's first pair is built from
// the carried block.
VORREL_TARGET_VAES inline __m256i Pair(__m128i low, __m128i high) noexcept {
    // The cast leaves the upper half undefined, and the insert then fills it. low ends up in the
    // lane that is stored first in memory.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

template <std::size_t R>
VORREL_TARGET_VAES void CbcVaes(const uint8_t* keys, const uint8_t* in, uint8_t* out, std::size_t blocks,
                                uint8_t* chain) noexcept {
    __m128i prev = Load(chain);
    std::size_t i = 0;
    // Each step takes 24 blocks, two for each of the twelve registers.
    for (; i + 2 * kWideLanes <= blocks; i += 2 * kWideLanes) {
        __m256i b[kWideLanes];
        for (std::size_t j = 0; j < kWideLanes; ++j) b[j] = LoadWide(in + 16 * (i + 2 * j));
        // Taken from memory now, because the first store below covers this block when working in
        // place.
        const __m128i next = Load(in + 16 * (i + 2 * kWideLanes - 1));
        WideRounds<kWideLanes, true, R>(b, keys);
        // Register j needs blocks i + 2j - 1 and i + 2j, one block behind its own pair. Working
        // downwards, only blocks from i + 2j + 2 on have been overwritten by then, so both are
        // still ciphertext.
        for (std::size_t j = kWideLanes; j-- > 1;)
            StoreWide(out + 16 * (i + 2 * j), _mm256_xor_si256(b[j], LoadWide(in + 16 * (i + 2 * j - 1))));
        // Loading the pair from one block before i would read ahead of the buffer when i is 0, and
        // plaintext in later in-place groups.
        StoreWide(out + 16 * i, _mm256_xor_si256(b[0], Pair(prev, Load(in + 16 * i))));
        prev = next;
    }
    // Up to 23 blocks remain. prev goes on in the register and is updated there, so chain is
    // stored only afterwards. With 60 blocks, two steps take 48 and the call does 8 together and 4
    // singly.
    CbcAesNi<R>(keys, in + 16 * i, out + 16 * i, blocks - i, prev);
    Store(chain, prev);
}

template <std::size_t R>
VORREL_TARGET_VAES void CfbVaes(const uint8_t* keys, const uint8_t* in, uint8_t* out, std::size_t blocks,
                                uint8_t* chain) noexcept {
    __m128i prev = Load(chain);
    std::size_t i = 0;
    for (; i + 2 * kWideLanes <= blocks; i += 2 * kWideLanes) {
        __m256i b[kWideLanes];
        // Encrypting the carried block and block i gives the masks for blocks i and i + 1.
        b[0] = Pair(prev, Load(in + 16 * i));
        for (std::size_t j = 1; j < kWideLanes; ++j) b[j] = LoadWide(in + 16 * (i + 2 * j - 1));
        // Must follow the use of the old prev in b[0] and precede the stores.
        prev = Load(in + 16 * (i + 2 * kWideLanes - 1));
        WideRounds<kWideLanes, false, R>(b, keys);
        for (std::size_t j = 0; j < kWideLanes; ++j)
            StoreWide(out + 16 * (i + 2 * j), _mm256_xor_si256(b[j], LoadWide(in + 16 * (i + 2 * j))));
    }
    // The remainder starts from the prev left by the last group, or from the original chain block
    // if no group ran.
    CfbAesNi<R>(keys, in + 16 * i, out + 16 * i, blocks - i, prev);
    Store(chain, prev);
}

// The 512-bit forms take (C[i-1], C[i], C[i+1], C[i+2]) with one unaligned load; a group's first such
// register is its first four blocks moved up one lane, the carried block entering at the bottom.
VORREL_TARGET_VAES512 inline __m512i BehindOne(__m512i four, __m128i carried) noexcept {
    // Joins the two registers with four on top and shifts right by 6 quadwords. The lowest two
    // come from the top lane of the broadcast, which is the carried block, and the other six are
    // the first three blocks of four: (C0, C1, C2, C3) with P carried becomes (P, C0, C1, C2).
    return _mm512_maskz_alignr_epi64(0xFF, four, _mm512_maskz_broadcast_i32x4(0xFFFF, carried), 6);
}

// Lanes per step of the 512-bit chained forms: eight registers, 32 blocks, cover the latency.
constexpr std::size_t kLanes512 = 8;

template <std::size_t R>
VORREL_TARGET_VAES512 void CbcVaes512(const uint8_t* keys, const uint8_t* in, uint8_t* out, std::size_t blocks,
                                      uint8_t* chain) noexcept {
    __m128i prev = Load(chain);
    std::size_t i = 0;
    for (; i + 4 * kLanes512 <= blocks; i += 4 * kLanes512) {
        __m512i b[kLanes512];
        for (std::size_t j = 0; j < kLanes512; ++j) b[j] = Load512(in + 16 * (i + 4 * j));
        // Has to be built here, while b[0] still holds ciphertext; Rounds512 overwrites it.
        const __m512i first_behind = BehindOne(b[0], prev);
        const __m128i next = Load(in + 16 * (i + 4 * kLanes512 - 1));
        Rounds512<kLanes512, true, R>(b, keys);
        // The load one block back covers blocks i + 4j - 1 to i + 4j + 2. Descending order keeps
        // them intact, since earlier stores touched only blocks from i + 4j + 4 on.
        for (std::size_t j = kLanes512; j-- > 1;)
            Store512(out + 16 * (i + 4 * j), _mm512_xor_si512(b[j], Load512(in + 16 * (i + 4 * j - 1))));
        Store512(out + 16 * i, _mm512_xor_si512(b[0], first_behind));
        prev = next;
    }
    // CbcVaes takes its starting block from chain, not from a register, so this store must come
    // before the call. With 60 blocks, 32 are done here, 24 in one CbcVaes step and 4 on AES-NI.
    Store(chain, prev);
    CbcVaes<R>(keys, in + 16 * i, out + 16 * i, blocks - i, chain);
}

template <std::size_t R>
VORREL_TARGET_VAES512 void CfbVaes512(const uint8_t* keys, const uint8_t* in, uint8_t* out, std::size_t blocks,
                                      uint8_t* chain) noexcept {
    __m128i prev = Load(chain);
    std::size_t i = 0;
    for (; i + 4 * kLanes512 <= blocks; i += 4 * kLanes512) {
        __m512i b[kLanes512];
        // The first register's predecessors include the carried block, which no load from in can
        // supply.
        b[0] = BehindOne(Load512(in + 16 * i), prev);
        for (std::size_t j = 1; j < kLanes512; ++j) b[j] = Load512(in + 16 * (i + 4 * j - 1));
        // Replaced only after BehindOne has used the old value, and before the stores can
        // overwrite the group's last block.
        prev = Load(in + 16 * (i + 4 * kLanes512 - 1));
        Rounds512<kLanes512, false, R>(b, keys);
        for (std::size_t j = 0; j < kLanes512; ++j)
            Store512(out + 16 * (i + 4 * j), _mm512_xor_si512(b[j], Load512(in + 16 * (i + 4 * j))));
    }
    // Hands the carried block to CfbVaes through memory; that call then writes the final value
    // back to chain.
    Store(chain, prev);
    CfbVaes<R>(keys, in + 16 * i, out + 16 * i, blocks - i, chain);
}

// The round count as a template argument, so every kernel is unrolled for 10, 12 or 14 rounds.
template <typename Fn>
void ByRounds(std::size_t rounds, Fn fn) noexcept {
    // Any count other than 10 or 12 takes the 14-round kernel and reads 15 key slots, so callers
    // must pass the real round count of a keyed schedule.
    if (rounds == 10) {
        fn(std::integral_constant<std::size_t, 10>{});
    } else if (rounds == 12) {
        fn(std::integral_constant<std::size_t, 12>{});
    } else {
        fn(std::integral_constant<std::size_t, 14>{});
    }
}

}  // namespace

// These three answers must be checked before calling the matching kernels below, which do not test
// the CPU themselves and would fault on one without the instructions.
bool HasAesNi() noexcept { return Features().aes; }
bool HasVaes() noexcept { return Features().vaes; }
bool HasVaes512() noexcept { return Features().vaes512; }

void EncryptAesNi(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out,
                  std::size_t blocks) noexcept {
    // The argument's type carries the round count, so r() is a constant expression and can be a
    // template argument although rounds is known only at run time.
    ByRounds(rounds, [&](auto r) { RunAesNi<false, r()>(keys, in, out, blocks); });
}
// Takes the decryption schedule; the encryption one would run without any error but give wrong
// output.
void DecryptAesNi(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out,
                  std::size_t blocks) noexcept {
    ByRounds(rounds, [&](auto r) { RunAesNi<true, r()>(keys, in, out, blocks); });
}
void EncryptVaes(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out,
                 std::size_t blocks) noexcept {
    ByRounds(rounds, [&](auto r) { RunVaes<false, r()>(keys, in, out, blocks); });
}
void DecryptVaes(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out,
                 std::size_t blocks) noexcept {
    ByRounds(rounds, [&](auto r) { RunVaes<true, r()>(keys, in, out, blocks); });
}
void EncryptVaes512(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out,
                    std::size_t blocks) noexcept {
    ByRounds(rounds, [&](auto r) { RunVaes512<false, r()>(keys, in, out, blocks); });
}
void DecryptVaes512(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out,
                    std::size_t blocks) noexcept {
    ByRounds(rounds, [&](auto r) { RunVaes512<true, r()>(keys, in, out, blocks); });
}
// Needs the decryption schedule, as CBC decryption runs the inverse cipher.
void DecryptCbcVaes512(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                       uint8_t* chain) noexcept {
    ByRounds(rounds, [&](auto r) { CbcVaes512<r()>(keys, in, out, blocks, chain); });
}
// Needs the encryption schedule despite the name, as CFB uses the forward cipher in both
// directions.
void DecryptCfbVaes512(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                       uint8_t* chain) noexcept {
    ByRounds(rounds, [&](auto r) { CfbVaes512<r()>(keys, in, out, blocks, chain); });
}
void DecryptCbcAesNi(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                     uint8_t* chain) noexcept {
    ByRounds(rounds, [&](auto r) { CbcChained<r()>(keys, in, out, blocks, chain); });
}
void DecryptCfbAesNi(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                     uint8_t* chain) noexcept {
    ByRounds(rounds, [&](auto r) { CfbChained<r()>(keys, in, out, blocks, chain); });
}
void DecryptCbcVaes(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                    uint8_t* chain) noexcept {
    ByRounds(rounds, [&](auto r) { CbcVaes<r()>(keys, in, out, blocks, chain); });
}
void DecryptCfbVaes(const uint8_t* keys, std::size_t rounds, const uint8_t* in, uint8_t* out, std::size_t blocks,
                    uint8_t* chain) noexcept {
    ByRounds(rounds, [&](auto r) { CfbVaes<r()>(keys, in, out, blocks, chain); });
}

#else  // no AES instructions on this architecture: the table path is the only one

// Answering false is what keeps callers away from the stubs below.
bool HasAesNi() noexcept { return false; }
bool HasVaes() noexcept { return false; }
bool HasVaes512() noexcept { return false; }
// The stubs write nothing to out or chain and report no error, so reaching one would leave the
// output buffer as it was.
void EncryptVaes512(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t) noexcept {}
void DecryptVaes512(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t) noexcept {}
void DecryptCbcVaes512(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t, uint8_t*) noexcept {}
void DecryptCfbVaes512(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t, uint8_t*) noexcept {}
void EncryptAesNi(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t) noexcept {}
void DecryptAesNi(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t) noexcept {}
void EncryptVaes(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t) noexcept {}
void DecryptVaes(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t) noexcept {}
void DecryptCbcAesNi(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t, uint8_t*) noexcept {}
void DecryptCfbAesNi(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t, uint8_t*) noexcept {}
void DecryptCbcVaes(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t, uint8_t*) noexcept {}
void DecryptCfbVaes(const uint8_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t, uint8_t*) noexcept {}

#endif

}  // namespace vorrel::detail::rijndael_hw
