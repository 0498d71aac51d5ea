// RC2 key expansion and block functions as RFC 2268 describes them.
#include "ciphers/RC2.h"

#include <algorithm>

#include "ciphers/RC2Tables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/Registry.h"

// In WebAssembly built with SIMD, eight blocks run at once on 16-bit vector lanes: the mixing is adds, ands
// and constant rotations, only the mash steps go lane by lane.
#if defined(__EMSCRIPTEN__) && defined(__wasm_simd128__)
#define VORREL_RC2_VECTORS 1
#include <wasm_simd128.h>
#endif

namespace vorrel {

namespace {

// Two 128-bit-key answers at effective key length 1024; RFC 2268's own vectors use shorter lengths.
constexpr TCF_knownanswer kKnownAnswers[] = {
    {128, "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "db66015b97954a43"},
    {128, "000102030405060708090a0b0c0d0e0f", "0123456789abcdef", "1941c8408f6cef7a"},
};

}  // namespace

// The 1024 and 64 are the longest key and the block size in bits. constinit makes the compiler
// reject an initialiser that needs run-time code, so other static initialisers can use the record
// in any order.
constinit const TCF_cipherclass TCF_rc2::Class = CipherClassOf<TCF_rc2>(idRC2, "RC2", 1024, 64, kKnownAnswers);

namespace {

// The cast keeps the low 16 bits, which is addition modulo 2^16: 0xFFFF + 2 gives 0x0001. The sum
// in b may therefore exceed 16 bits without harm.
constexpr uint16_t Add(uint16_t a, uint32_t b) noexcept { return static_cast<uint16_t>(a + b); }
// The subtraction wraps in 32 bits and the cast keeps the low half, so 1 - 2 gives 0xFFFF, the
// exact inverse of Add.
constexpr uint16_t Sub(uint16_t a, uint32_t b) noexcept { return static_cast<uint16_t>(a - b); }
// Flips the low 16 bits only; a plain ~a would promote to int and set the upper half as well.
constexpr uint32_t Not(uint16_t a) noexcept { return uint32_t{a} ^ 0xFFFFU; }

// Mashing follows mixing rounds 4 and 10 (RFC 2268 section 3.3); decryption undoes it before 11 and 5.
constexpr bool MashesAfter(int round) noexcept { return round == 4 || round == 10; }

}  // namespace

void TCF_rc2::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    // The size is in bits and a trailing part of a byte is dropped, so 12 bits give t = 1. t must
    // not exceed 128, the length of l.
    const auto t = static_cast<std::size_t>(size / 8);
    if (t == 0) {  // 4 bits hold no whole key byte
        // The base Init has already run at this point, so both layers are cleared before the throw
        // and no half-keyed object remains.
        Wipe();
        throw Exception(kInvalidKeySize);
    }
    // RFC 2268 section 2 with T1 = 1024: T8 = 128 and TM = 0xFF, so the reduction touches only L[0].
    uint8_t l[128];
    std::copy_n(key, t, l);
    // Each new byte depends on its predecessor and the byte t places back, the sum wrapping modulo
    // 256. With t = 8, l[8] comes from l[7] + l[0]; with t = 128 the loop does nothing.
    for (std::size_t i = t; i < 128; ++i) l[i] = detail::PiTable[static_cast<uint8_t>(l[i - 1] + l[i - t])];
    // The index is 128 - T8 = 0 and masking with 0xFF changes nothing. The RFC's downward loop
    // would start at 127 - T8 = -1, so it has no steps here.
    l[0] = detail::PiTable[l[0]];
    // Bytes pair up low byte first, so 0x34, 0x12 become 0x1234. This must follow the replacement
    // of l[0], which is half of K[0].
    for (std::size_t i = 0; i < 64; ++i) KeyWords[i] = LoadLE16(l + 2 * i);
    SecureWipe(l, sizeof(l));
    ApplyVectorRule(init_vector);
}

// Init also calls this on its failure path, so it has to work before any key words have been
// computed.
void TCF_rc2::Wipe() noexcept {
    KeyWords.Fill(0x00);
    TCF_blockcipher::Wipe();
}

// Encrypts N independent blocks in step, lane j of each array belonging to block j. All N blocks
// are read before the first store, so in and out may be the same buffer.
template <std::size_t N>
void TCF_rc2::EncryptLanes(const uint8_t* in, uint8_t* out) const noexcept {
    uint16_t r0[N], r1[N], r2[N], r3[N];
    for (std::size_t j = 0; j < N; ++j) {
        r0[j] = LoadLE16(in + 8 * j);
        r1[j] = LoadLE16(in + 8 * j + 2);
        r2[j] = LoadLE16(in + 8 * j + 4);
        r3[j] = LoadLE16(in + 8 * j + 6);
    }
    // k moves on four words a round, so the 16 rounds use each of the 64 key words once. The mash
    // steps index from the start of the table instead, not from k.
    const uint16_t* k = KeyWords.Data();
    VORREL_UNROLL
    for (int round = 0; round < 16; ++round, k += 4) {
        for (std::size_t j = 0; j < N; ++j) {
            // Bits of r3 select between r2 and r1. The four steps must stay in this order, because
            // each one reads the words the steps before it have just changed: r1 already sees the
            // new r0.
            r0[j] = RotateLeft16(Add(r0[j], k[0] + (r3[j] & r2[j]) + (Not(r3[j]) & r1[j])), 1);
            r1[j] = RotateLeft16(Add(r1[j], k[1] + (r0[j] & r3[j]) + (Not(r0[j]) & r2[j])), 2);
            r2[j] = RotateLeft16(Add(r2[j], k[2] + (r1[j] & r0[j]) + (Not(r1[j]) & r3[j])), 3);
            r3[j] = RotateLeft16(Add(r3[j], k[3] + (r2[j] & r1[j]) + (Not(r2[j]) & r0[j])), 5);
        }
        if (MashesAfter(round)) {
            for (std::size_t j = 0; j < N; ++j) {
                // The low six bits of the neighbouring word pick the key word: r3 = 0x1234 gives
                // index 0x34, so K[52] is added. The mask keeps the index within the 64 words.
                r0[j] = Add(r0[j], KeyWords[r3[j] & 63]);
                r1[j] = Add(r1[j], KeyWords[r0[j] & 63]);
                r2[j] = Add(r2[j], KeyWords[r1[j] & 63]);
                r3[j] = Add(r3[j], KeyWords[r2[j] & 63]);
            }
        }
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreLE16(out + 8 * j, r0[j]);
        StoreLE16(out + 8 * j + 2, r1[j]);
        StoreLE16(out + 8 * j + 4, r2[j]);
        StoreLE16(out + 8 * j + 6, r3[j]);
    }
}

// Runs EncryptLanes backwards: rounds, words within a round, and rotation and addition within a
// step are all taken in reverse.
template <std::size_t N>
void TCF_rc2::DecryptLanes(const uint8_t* in, uint8_t* out) const noexcept {
    uint16_t r0[N], r1[N], r2[N], r3[N];
    for (std::size_t j = 0; j < N; ++j) {
        r0[j] = LoadLE16(in + 8 * j);
        r1[j] = LoadLE16(in + 8 * j + 2);
        r2[j] = LoadLE16(in + 8 * j + 4);
        r3[j] = LoadLE16(in + 8 * j + 6);
    }
    // Starts at the last round's words, K[60] to K[63].
    const uint16_t* k = KeyWords.Data() + 60;
    VORREL_UNROLL
    for (int round = 15; round >= 0; --round, k -= 4) {
        for (std::size_t j = 0; j < N; ++j) {
            // r3 was changed last in the round, so it is restored first, while r0 to r2 still hold
            // what its step read. The rotation is undone before the sum is subtracted.
            r3[j] = Sub(RotateRight16(r3[j], 5), k[3] + (r2[j] & r1[j]) + (Not(r2[j]) & r0[j]));
            r2[j] = Sub(RotateRight16(r2[j], 3), k[2] + (r1[j] & r0[j]) + (Not(r1[j]) & r3[j]));
            r1[j] = Sub(RotateRight16(r1[j], 2), k[1] + (r0[j] & r3[j]) + (Not(r0[j]) & r2[j]));
            r0[j] = Sub(RotateRight16(r0[j], 1), k[0] + (r3[j] & r2[j]) + (Not(r3[j]) & r1[j]));
        }
        // Once round 11 is unmixed, round - 1 is 10, and the mash that encryption ran between
        // rounds 10 and 11 comes off; round 5 does the same for 4. Round 0 tests -1, which matches
        // neither.
        if (MashesAfter(round - 1)) {
            for (std::size_t j = 0; j < N; ++j) {
                r3[j] = Sub(r3[j], KeyWords[r2[j] & 63]);
                r2[j] = Sub(r2[j], KeyWords[r1[j] & 63]);
                r1[j] = Sub(r1[j], KeyWords[r0[j] & 63]);
                r0[j] = Sub(r0[j], KeyWords[r3[j] & 63]);
            }
        }
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreLE16(out + 8 * j, r0[j]);
        StoreLE16(out + 8 * j + 2, r1[j]);
        StoreLE16(out + 8 * j + 4, r2[j]);
        StoreLE16(out + 8 * j + 6, r3[j]);
    }
}

#if defined(VORREL_RC2_VECTORS)

namespace {

// Word w of eight blocks: r[w] lane j is word w of block j.
struct EightBlocks {
    v128_t r[4];
};

// Transposes 64 bytes from block order to word order. v0 holds blocks 0 and 1 and v1 blocks 2 and
// 3, so lanes 0, 4, 8, 12 are the first word of blocks 0 to 3. WebAssembly loads are little-endian
// and need no alignment, which agrees with LoadLE16.
inline EightBlocks LoadEight(const uint8_t* in) noexcept {
    const v128_t v0 = wasm_v128_load(in), v1 = wasm_v128_load(in + 16);
    const v128_t v2 = wasm_v128_load(in + 32), v3 = wasm_v128_load(in + 48);
    const v128_t low01 = wasm_i16x8_shuffle(v0, v1, 0, 4, 8, 12, 1, 5, 9, 13);  // R0, R1 of blocks 0-3
    const v128_t high01 = wasm_i16x8_shuffle(v0, v1, 2, 6, 10, 14, 3, 7, 11, 15);
    const v128_t low23 = wasm_i16x8_shuffle(v2, v3, 0, 4, 8, 12, 1, 5, 9, 13);  // ... of blocks 4-7
    const v128_t high23 = wasm_i16x8_shuffle(v2, v3, 2, 6, 10, 14, 3, 7, 11, 15);
    // Joins the halves for blocks 0-3 and 4-7: indices 0, 2 take both low halves for r[0], and 1,
    // 3 both high halves for r[1].
    return {{wasm_i64x2_shuffle(low01, low23, 0, 2), wasm_i64x2_shuffle(low01, low23, 1, 3),
             wasm_i64x2_shuffle(high01, high23, 0, 2), wasm_i64x2_shuffle(high01, high23, 1, 3)}};
}

// Undoes LoadEight in two steps: words are interleaved into R0,R1 and R2,R3 pairs, then these
// 32-bit pairs are interleaved into whole blocks.
inline void StoreEight(const EightBlocks& b, uint8_t* out) noexcept {
    const v128_t r01_low = wasm_i16x8_shuffle(b.r[0], b.r[1], 0, 8, 1, 9, 2, 10, 3, 11);  // blocks 0-3
    const v128_t r23_low = wasm_i16x8_shuffle(b.r[2], b.r[3], 0, 8, 1, 9, 2, 10, 3, 11);
    const v128_t r01_high = wasm_i16x8_shuffle(b.r[0], b.r[1], 4, 12, 5, 13, 6, 14, 7, 15);  // blocks 4-7
    const v128_t r23_high = wasm_i16x8_shuffle(b.r[2], b.r[3], 4, 12, 5, 13, 6, 14, 7, 15);
    wasm_v128_store(out, wasm_i32x4_shuffle(r01_low, r23_low, 0, 4, 1, 5));
    wasm_v128_store(out + 16, wasm_i32x4_shuffle(r01_low, r23_low, 2, 6, 3, 7));
    wasm_v128_store(out + 32, wasm_i32x4_shuffle(r01_high, r23_high, 0, 4, 1, 5));
    wasm_v128_store(out + 48, wasm_i32x4_shuffle(r01_high, r23_high, 2, 6, 3, 7));
}

template <int N>
inline v128_t RotateLeft(v128_t x) noexcept {
    // The right shift must be the unsigned one, or the sign bit would be copied into the bits that
    // the left shift fills.
    return wasm_v128_or(wasm_i16x8_shl(x, N), wasm_u16x8_shr(x, 16 - N));
}

// (a & c) + (~a & b) of the mixing step: the two terms share no bit, so it is a bit selection.
inline v128_t Choose(v128_t a, v128_t c, v128_t b) noexcept { return wasm_v128_bitselect(c, b, a); }

// K[x & 63] for each lane of x.
inline v128_t MashWords(const uint16_t* key, v128_t x) noexcept {
    // WebAssembly SIMD has no table lookup by vector index for 16-bit words, so the lanes go
    // through memory and are looked up one by one.
    alignas(16) uint16_t index[8];
    wasm_v128_store(index, x);
    return wasm_u16x8_make(key[index[0] & 63], key[index[1] & 63], key[index[2] & 63], key[index[3] & 63],
                           key[index[4] & 63], key[index[5] & 63], key[index[6] & 63], key[index[7] & 63]);
}

// Must give the same bytes as EncryptLanes, since EncryptBlocks can use both within one call. key
// points to all 64 words.
void EncryptEight(const uint16_t* key, const uint8_t* in, uint8_t* out) noexcept {
    EightBlocks b = LoadEight(in);
    v128_t* r = b.r;
    const uint16_t* k = key;
    for (int round = 0; round < 16; ++round, k += 4) {
        // Lane additions wrap modulo 2^16 by themselves, so Add is not needed. The cast only suits
        // the intrinsic's signed parameter and keeps the bits.
        r[0] = RotateLeft<1>(wasm_i16x8_add(
            r[0], wasm_i16x8_add(wasm_i16x8_splat(static_cast<int16_t>(k[0])), Choose(r[3], r[2], r[1]))));
        r[1] = RotateLeft<2>(wasm_i16x8_add(
            r[1], wasm_i16x8_add(wasm_i16x8_splat(static_cast<int16_t>(k[1])), Choose(r[0], r[3], r[2]))));
        r[2] = RotateLeft<3>(wasm_i16x8_add(
            r[2], wasm_i16x8_add(wasm_i16x8_splat(static_cast<int16_t>(k[2])), Choose(r[1], r[0], r[3]))));
        r[3] = RotateLeft<5>(wasm_i16x8_add(
            r[3], wasm_i16x8_add(wasm_i16x8_splat(static_cast<int16_t>(k[3])), Choose(r[2], r[1], r[0]))));
        if (MashesAfter(round)) {
            r[0] = wasm_i16x8_add(r[0], MashWords(key, r[3]));
            r[1] = wasm_i16x8_add(r[1], MashWords(key, r[0]));
            r[2] = wasm_i16x8_add(r[2], MashWords(key, r[1]));
            r[3] = wasm_i16x8_add(r[3], MashWords(key, r[2]));
        }
    }
    StoreEight(b, out);
}

void DecryptEight(const uint16_t* key, const uint8_t* in, uint8_t* out) noexcept {
    EightBlocks b = LoadEight(in);
    v128_t* r = b.r;
    const uint16_t* k = key + 60;
    for (int round = 15; round >= 0; --round, k -= 4) {
        // A right rotation by 5 is a left rotation by 16 - 5 = 11; the other three counts, 13, 14
        // and 15, undo 3, 2 and 1 in the same way.
        r[3] = wasm_i16x8_sub(RotateLeft<11>(r[3]),
                              wasm_i16x8_add(wasm_i16x8_splat(static_cast<int16_t>(k[3])), Choose(r[2], r[1], r[0])));
        r[2] = wasm_i16x8_sub(RotateLeft<13>(r[2]),
                              wasm_i16x8_add(wasm_i16x8_splat(static_cast<int16_t>(k[2])), Choose(r[1], r[0], r[3])));
        r[1] = wasm_i16x8_sub(RotateLeft<14>(r[1]),
                              wasm_i16x8_add(wasm_i16x8_splat(static_cast<int16_t>(k[1])), Choose(r[0], r[3], r[2])));
        r[0] = wasm_i16x8_sub(RotateLeft<15>(r[0]),
                              wasm_i16x8_add(wasm_i16x8_splat(static_cast<int16_t>(k[0])), Choose(r[3], r[2], r[1])));
        if (MashesAfter(round - 1)) {
            r[3] = wasm_i16x8_sub(r[3], MashWords(key, r[2]));
            r[2] = wasm_i16x8_sub(r[2], MashWords(key, r[1]));
            r[1] = wasm_i16x8_sub(r[1], MashWords(key, r[0]));
            r[0] = wasm_i16x8_sub(r[0], MashWords(key, r[3]));
        }
    }
    StoreEight(b, out);
}

// Runs of eight through Eight; in, out and blocks are left describing the rest.
template <typename Eight>
void RunEights(const uint16_t* key, const uint8_t*& in, uint8_t*& out, std::size_t& blocks, Eight eight) {
    // With 19 blocks this runs twice, moves both pointers on by 128 bytes and leaves blocks at 3.
    for (; blocks >= 8; blocks -= 8, in += 64, out += 64) eight(key, in, out);
}

}  // namespace

#endif

void TCF_rc2::EncryptBlock(const uint8_t* in, uint8_t* out) {
    // The lane templates do no check of their own, so each public entry point makes it before
    // calling them.
    RequireInitialized();
    EncryptLanes<1>(in, out);
}

void TCF_rc2::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    DecryptLanes<1>(in, out);
}

// Two blocks at a time: each mix step waits on the one before, and more would spill the 16-bit words.
void TCF_rc2::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
#if defined(VORREL_RC2_VECTORS)
    // Changes in, out and blocks, so the call below handles only the remaining zero to seven
    // blocks.
    RunEights(KeyWords.Data(), in, out, blocks, EncryptEight);
#endif
    // n carries the lane count in its type, so n() is a constant expression and can select the
    // template instance.
    RunInLanes<2, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { EncryptLanes<n()>(i, o); });
}

void TCF_rc2::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
#if defined(VORREL_RC2_VECTORS)
    RunEights(KeyWords.Data(), in, out, blocks, DecryptEight);
#endif
    RunInLanes<2, 8>(in, out, blocks, [this](auto n, const uint8_t* i, uint8_t* o) { DecryptLanes<n()>(i, o); });
}

}  // namespace vorrel
