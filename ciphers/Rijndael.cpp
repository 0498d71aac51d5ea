// Rijndael key expansion and T-table block functions: the FIPS-197 Cipher and equivalent inverse cipher.
#include "ciphers/Rijndael.h"

#include <algorithm>

#include "ciphers/RijndaelHardware.h"
#include "ciphers/RijndaelTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// The first entry per key size of the table known-answer test (ecb_tbl.txt) of the Rijndael AES submission.
constexpr TCF_knownanswer kKnownAnswers[] = {
    {128, "00010203050607080a0b0c0d0f101112", "506812a45f08c889b97f5980038b8359", "d8f532538289ef7d06b506a4fd5be9c9"},
    {192, "00010203050607080a0b0c0d0f10111214151617191a1b1c", "2d33eef2c0430a8a9ebf45e809c40bb6",
     "dff4945e0336df4c1c56bc700eff837f"},
    {256, "00010203050607080a0b0c0d0f10111214151617191a1b1c1e1f202123242526", "834eadfccac7e1b30664b1aba44815ab",
     "1946dabf6a03a2a2c3d0b05080aed6fc"},
};

}  // namespace

// The 256 and 128 are the longest key and the block size in bits.
constinit const TCF_cipherclass TCF_rijndael::Class =
    CipherClassOf<TCF_rijndael>(idRijndael, "Rijndael", 256, 128, kKnownAnswers);

namespace {

using namespace detail::rijndael;

// Each word is one state column, its first byte (row 0) least significant.
constexpr uint32_t SubWord(uint32_t w) noexcept {
    // Each byte is widened before its shift; as a promoted int, a byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return uint32_t{SBox[Byte0(w)]} | (uint32_t{SBox[Byte1(w)]} << 8) | (uint32_t{SBox[Byte2(w)]} << 16) |
           (uint32_t{SBox[Byte3(w)]} << 24);
}

// RotWord of FIPS-197 section 5.2: bytes 1, 2, 3, 0.
constexpr uint32_t RotWord(uint32_t w) noexcept { return RotateRight32(w, 8); }

// InvMixColumns is linear over XOR, so a column's result is the XOR of one table entry for each of
// its four bytes.
constexpr uint32_t InvMixColumn(uint32_t w) noexcept {
    return InvMixTable1[Byte0(w)] ^ InvMixTable2[Byte1(w)] ^ InvMixTable3[Byte2(w)] ^ InvMixTable4[Byte3(w)];
}

// One output column of SubBytes, ShiftRows and MixColumns: row r comes from the column r places on.
inline uint32_t EncColumn(uint32_t a, uint32_t b, uint32_t c, uint32_t d) noexcept {
    return EncTable1[Byte0(a)] ^ EncTable2[Byte1(b)] ^ EncTable3[Byte2(c)] ^ EncTable4[Byte3(d)];
}

// The final round has no MixColumns, so this takes plain S-box bytes and puts each back in its own
// row.
inline uint32_t EncLastColumn(uint32_t a, uint32_t b, uint32_t c, uint32_t d) noexcept {
    return uint32_t{SBox[Byte0(a)]} | (uint32_t{SBox[Byte1(b)]} << 8) | (uint32_t{SBox[Byte2(c)]} << 16) |
           (uint32_t{SBox[Byte3(d)]} << 24);
}

// The inverse: InvShiftRows takes row r from the column r places back.
inline uint32_t DecColumn(uint32_t a, uint32_t b, uint32_t c, uint32_t d) noexcept {
    return DecTable1[Byte0(a)] ^ DecTable2[Byte1(b)] ^ DecTable3[Byte2(c)] ^ DecTable4[Byte3(d)];
}

inline uint32_t DecLastColumn(uint32_t a, uint32_t b, uint32_t c, uint32_t d) noexcept {
    return uint32_t{InvSBox[Byte0(a)]} | (uint32_t{InvSBox[Byte1(b)]} << 8) | (uint32_t{InvSBox[Byte2(c)]} << 16) |
           (uint32_t{InvSBox[Byte3(d)]} << 24);
}

}  // namespace

void TCF_rijndael::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    // Whole key bytes only: 132 bits key as 128, and 4 bits as the all-zero 128-bit key.
    ExpandKey(key, static_cast<std::size_t>(size / 8));

    // Equivalent inverse cipher (FIPS-197 section 5.3.5): InvMixColumns on the inner round keys, once here
    // so that decryption rounds cost the same table lookups as encryption rounds.
    const auto rounds = static_cast<std::size_t>(rounds_);
    // The full copy comes first because the first and last round keys stay as they are; the loop
    // then replaces the inner ones, rows 1 to 9 for a 128-bit key.
    std::copy(RoundKeys.begin(), RoundKeys.end(), InverseRoundKeys.begin());
    for (std::size_t r = 1; r < rounds; ++r)
        for (std::size_t c = 0; c < 4; ++c) InverseRoundKeys[r][c] = InvMixColumn(RoundKeys[r][c]);

    using detail::rijndael_hw::kKeySlot;
    for (std::size_t r = 0; r <= rounds; ++r) {
        for (std::size_t c = 0; c < 8; ++c) {
            // c % 4 writes each round key twice in a row, giving both 128-bit halves of a 256-bit
            // register the same key.
            StoreLE32(HardwareKeys.Data() + kKeySlot * r + 4 * c, RoundKeys[r][c % 4]);
            // Stored in reverse round order, so slot 0 holds the key that decryption applies first
            // and the hardware code can walk forward in both directions.
            StoreLE32(HardwareInverseKeys.Data() + kKeySlot * r + 4 * c, InverseRoundKeys[rounds - r][c % 4]);
        }
    }

    ApplyVectorRule(init_vector);
}

// FIPS-197 section 5.2, with the key zero-padded to the next of 16, 24 or 32 bytes.
void TCF_rijndael::ExpandKey(const uint8_t* key, std::size_t key_bytes) noexcept {
    // The zero fill supplies the missing key bytes. key_bytes must not exceed 32.
    uint8_t padded[32] = {};
    std::copy_n(key, key_bytes, padded);
    // 17 bytes, for example, give nk = 6: the key is padded to 24 bytes and runs 12 rounds.
    const std::size_t nk = key_bytes <= 16 ? 4 : key_bytes <= 24 ? 6 : 8;
    rounds_ = static_cast<int32_t>(nk + 6);

    uint32_t w[8];
    for (std::size_t i = 0; i < nk; ++i) w[i] = LoadLE32(padded + 4 * i);

    // The nk words of w are the next nk words of the schedule; rows take four each, through row Nr.
    const std::size_t total = 4 * (nk + 7);
    // The total is 44, 52 or 60 words for nk = 4, 6 or 8. The last two are not reached at a
    // multiple of nk, so the copy loop tests filled as well as i.
    std::size_t filled = 0;
    std::size_t rcon = 0;
    for (;;) {
        for (std::size_t i = 0; i < nk && filled < total; ++i, ++filled) RoundKeys[filled / 4][filled % 4] = w[i];
        // Leaves before deriving a group that no row needs, which limits the round constants used
        // to 10, 8 or 7 for the three key sizes.
        if (filled == total) break;
        // Reads the last word of the previous group, so it must run before the loops below
        // overwrite that word.
        w[0] ^= SubWord(RotWord(w[nk - 1])) ^ RoundConstants[rcon++];
        if (nk == 8) {
            // Works in place: w[j] is still the word from nk places back, while w[j - 1] is
            // already new.
            for (std::size_t j = 1; j < 4; ++j) w[j] ^= w[j - 1];
            w[4] ^= SubWord(w[3]);  // the extra SubWord of 256-bit keys, without rotation
            for (std::size_t j = 5; j < 8; ++j) w[j] ^= w[j - 1];
        } else {
            for (std::size_t j = 1; j < nk; ++j) w[j] ^= w[j - 1];
        }
    }
    // Both buffers hold key material, so they are cleared before the stack frame is given up.
    SecureWipe(padded, sizeof(padded));
    SecureWipe(w, sizeof(w));
}

// All four tables derive from the key, so the hardware copies are cleared along with the table
// path's own.
void TCF_rijndael::Wipe() noexcept {
    rounds_ = 0;
    RoundKeys.Fill(0x00);
    InverseRoundKeys.Fill(0x00);
    HardwareKeys.Fill(0x00);
    HardwareInverseKeys.Fill(0x00);
    TCF_blockcipher::Wipe();
}

namespace {

using Rows = std::array<uint32_t, 8>;
static_assert(sizeof(Rows) == 32, "the hardware path reads the rows as 32-byte strides");

// The table path on one block; the hardware path gives the same bytes.
void TableEncrypt(const Rows* keys, std::size_t last, const uint8_t* in, uint8_t* out) noexcept {
    // last is the number of rounds, so keys needs last + 1 rows. With 10 rounds the loop uses keys
    // 0 to 8, and the final round takes 9 before its S-box step and 10 after it.
    uint32_t s0 = LoadLE32(in), s1 = LoadLE32(in + 4), s2 = LoadLE32(in + 8), s3 = LoadLE32(in + 12);
    for (std::size_t r = 0; r + 1 < last; ++r) {
        const Rows& k = keys[r];
        const uint32_t t0 = s0 ^ k[0], t1 = s1 ^ k[1], t2 = s2 ^ k[2], t3 = s3 ^ k[3];
        // Each later column starts its arguments one place further on, which carries out ShiftRows
        // without moving bytes.
        s0 = EncColumn(t0, t1, t2, t3);
        s1 = EncColumn(t1, t2, t3, t0);
        s2 = EncColumn(t2, t3, t0, t1);
        s3 = EncColumn(t3, t0, t1, t2);
    }
    const Rows& k = keys[last - 1];
    const Rows& f = keys[last];
    const uint32_t t0 = s0 ^ k[0], t1 = s1 ^ k[1], t2 = s2 ^ k[2], t3 = s3 ^ k[3];
    // The whole block is already in local words, so out may be the same buffer as in.
    StoreLE32(out, EncLastColumn(t0, t1, t2, t3) ^ f[0]);
    StoreLE32(out + 4, EncLastColumn(t1, t2, t3, t0) ^ f[1]);
    StoreLE32(out + 8, EncLastColumn(t2, t3, t0, t1) ^ f[2]);
    StoreLE32(out + 12, EncLastColumn(t3, t0, t1, t2) ^ f[3]);
}

// Expects the inverse schedule in its normal row order and walks it downwards: with 10 rounds the
// loop uses keys 10 to 2, and the last round takes 1 and 0.
void TableDecrypt(const Rows* keys, std::size_t rounds, const uint8_t* in, uint8_t* out) noexcept {
    uint32_t s0 = LoadLE32(in), s1 = LoadLE32(in + 4), s2 = LoadLE32(in + 8), s3 = LoadLE32(in + 12);
    for (std::size_t r = rounds; r >= 2; --r) {
        const Rows& k = keys[r];
        const uint32_t t0 = s0 ^ k[0], t1 = s1 ^ k[1], t2 = s2 ^ k[2], t3 = s3 ^ k[3];
        // The arguments run backwards from the column's own word, the opposite direction to
        // TableEncrypt, which undoes ShiftRows.
        s0 = DecColumn(t0, t3, t2, t1);
        s1 = DecColumn(t1, t0, t3, t2);
        s2 = DecColumn(t2, t1, t0, t3);
        s3 = DecColumn(t3, t2, t1, t0);
    }
    const Rows& k = keys[1];
    const Rows& f = keys[0];
    const uint32_t t0 = s0 ^ k[0], t1 = s1 ^ k[1], t2 = s2 ^ k[2], t3 = s3 ^ k[3];
    StoreLE32(out, DecLastColumn(t0, t3, t2, t1) ^ f[0]);
    StoreLE32(out + 4, DecLastColumn(t1, t0, t3, t2) ^ f[1]);
    StoreLE32(out + 8, DecLastColumn(t2, t1, t0, t3) ^ f[2]);
    StoreLE32(out + 12, DecLastColumn(t3, t2, t1, t0) ^ f[3]);
}

}  // namespace

bool TCF_rijndael::PathSupported(RijndaelPath path) noexcept {
    switch (path) {
        case RijndaelPath::kTable: return true;
        case RijndaelPath::kAesNi: return detail::rijndael_hw::HasAesNi();
        case RijndaelPath::kVaes: return detail::rijndael_hw::HasVaes();
        case RijndaelPath::kVaes512: return detail::rijndael_hw::HasVaes512();
    }
    // Reached only by a value that is none of the enumerators.
    return false;
}

// Tests the widest path first; the table path needs no processor support and is the fallback.
RijndaelPath TCF_rijndael::FastestPath() noexcept {
    if (PathSupported(RijndaelPath::kVaes512)) return RijndaelPath::kVaes512;
    if (PathSupported(RijndaelPath::kVaes)) return RijndaelPath::kVaes;
    if (PathSupported(RijndaelPath::kAesNi)) return RijndaelPath::kAesNi;
    return RijndaelPath::kTable;
}

// A refused path leaves the current one in force. No new Init is needed after a switch, because
// Init fills the table and hardware schedules whichever path is set.
bool TCF_rijndael::UsePathForTesting(RijndaelPath path) noexcept {
    if (!PathSupported(path)) return false;
    path_ = path;
    return true;
}

// Goes through the bulk form so that the initialisation check and the choice of path exist in one
// place.
void TCF_rijndael::EncryptBlock(const uint8_t* in, uint8_t* out) { EncryptBlocks(in, out, 1); }

void TCF_rijndael::DecryptBlock(const uint8_t* in, uint8_t* out) { DecryptBlocks(in, out, 1); }

void TCF_rijndael::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    const auto rounds = static_cast<std::size_t>(rounds_);
    switch (path_) {
        // Zero or one block falls through to the AES-NI case, so a processor accepted for either
        // wide path must also be able to run that one.
        case RijndaelPath::kVaes512:
            if (blocks > 1) {
                detail::rijndael_hw::EncryptVaes512(HardwareKeys.Data(), rounds, in, out, blocks);
                return;
            }
            [[fallthrough]];
        case RijndaelPath::kVaes:
            if (blocks > 1) {
                detail::rijndael_hw::EncryptVaes(HardwareKeys.Data(), rounds, in, out, blocks);
                return;
            }
            [[fallthrough]];  // one block: the wide registers would only cost their set-up
        case RijndaelPath::kAesNi:
            detail::rijndael_hw::EncryptAesNi(HardwareKeys.Data(), rounds, in, out, blocks);
            return;
        case RijndaelPath::kTable: break;
    }
    for (std::size_t i = 0; i < blocks; ++i) TableEncrypt(RoundKeys.Data(), rounds, in + 16 * i, out + 16 * i);
}

void TCF_rijndael::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    const auto rounds = static_cast<std::size_t>(rounds_);
    switch (path_) {
        case RijndaelPath::kVaes512:
            if (blocks > 1) {
                // Decryption must be given the inverse keys here; the forward schedule differs in
                // both its inner keys and its order.
                detail::rijndael_hw::DecryptVaes512(HardwareInverseKeys.Data(), rounds, in, out, blocks);
                return;
            }
            [[fallthrough]];
        case RijndaelPath::kVaes:
            if (blocks > 1) {
                detail::rijndael_hw::DecryptVaes(HardwareInverseKeys.Data(), rounds, in, out, blocks);
                return;
            }
            [[fallthrough]];
        case RijndaelPath::kAesNi:
            detail::rijndael_hw::DecryptAesNi(HardwareInverseKeys.Data(), rounds, in, out, blocks);
            return;
        case RijndaelPath::kTable: break;
    }
    for (std::size_t i = 0; i < blocks; ++i) TableDecrypt(InverseRoundKeys.Data(), rounds, in + 16 * i, out + 16 * i);
}

// The hardware paths keep the chaining in registers; the table path takes the base's bulk form.
void TCF_rijndael::DecryptCBCBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks, uint8_t* chain) {
    // Makes no initialisation check, unlike DecryptBlocks, so the caller must already hold a keyed
    // object.
    const auto rounds = static_cast<std::size_t>(rounds_);
    switch (path_) {
        case RijndaelPath::kVaes512:
            detail::rijndael_hw::DecryptCbcVaes512(HardwareInverseKeys.Data(), rounds, in, out, blocks, chain);
            return;
        case RijndaelPath::kVaes:
            detail::rijndael_hw::DecryptCbcVaes(HardwareInverseKeys.Data(), rounds, in, out, blocks, chain);
            return;
        case RijndaelPath::kAesNi:
            detail::rijndael_hw::DecryptCbcAesNi(HardwareInverseKeys.Data(), rounds, in, out, blocks, chain);
            return;
        case RijndaelPath::kTable: break;
    }
    // The qualified name calls the base version directly; an unqualified call would come back to
    // this function without end.
    TCF_blockcipher::DecryptCBCBlocks(in, out, blocks, chain);
}

void TCF_rijndael::DecryptCFBBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks, uint8_t* chain) {
    const auto rounds = static_cast<std::size_t>(rounds_);
    switch (path_) {
        case RijndaelPath::kVaes512:
            // CFB runs the block cipher forwards even when decrypting, so these calls take the
            // encryption keys, unlike the CBC ones.
            detail::rijndael_hw::DecryptCfbVaes512(HardwareKeys.Data(), rounds, in, out, blocks, chain);
            return;
        case RijndaelPath::kVaes:
            detail::rijndael_hw::DecryptCfbVaes(HardwareKeys.Data(), rounds, in, out, blocks, chain);
            return;
        case RijndaelPath::kAesNi:
            detail::rijndael_hw::DecryptCfbAesNi(HardwareKeys.Data(), rounds, in, out, blocks, chain);
            return;
        case RijndaelPath::kTable: break;
    }
    TCF_blockcipher::DecryptCFBBlocks(in, out, blocks, chain);
}

}  // namespace vorrel
