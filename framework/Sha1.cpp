// SHA-1 as FIPS 180-1 defines it; constants from sections 5 and 7.
#include "framework/Sha1.h"

#include <algorithm>

#include "framework/Cipher.h"
#include "framework/Helpers.h"

namespace vorrel {

// Computes a SHA-1 digest piece by piece: Update gathers input in PendingBlock and hands each full
// 64 bytes to ProcessBlock, which mixes them into StateWords, and Final pads, adds the bit length
// and writes 20 bytes. Init must come before the first Update and again after each Final, since
// Final wipes the object. SelfTest runs that cycle twice on one instance. The destructor wipes
// too, which covers a hash dropped before Final.
TCF_sha1::~TCF_sha1() { Wipe(); }

void TCF_sha1::Init() {
    Wipe();
    StateWords[0] = 0x67452301U;
    StateWords[1] = 0xEFCDAB89U;
    StateWords[2] = 0x98BADCFEU;
    StateWords[3] = 0x10325476U;
    StateWords[4] = 0xC3D2E1F0U;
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
    // Added in 64 bits so a carry out of the low word reaches BitCountHigh: with BitCountLow at
    // 0xFFFFFFF8, one more byte makes low 0 and adds 1 to high.
    const uint64_t bits = ((uint64_t{BitCountHigh} << 32) | BitCountLow) + uint64_t(uint32_t(size)) * 8U;
    BitCountHigh = static_cast<uint32_t>(bits >> 32);
    BitCountLow = static_cast<uint32_t>(bits);
    auto remaining = static_cast<std::size_t>(size);
    while (remaining > 0) {
        const auto room = static_cast<std::size_t>(64 - PendingCount);
        const std::size_t take = std::min(room, remaining);
        std::copy_n(buffer, take, PendingBlock.Data() + PendingCount);
        buffer += take;
        remaining -= take;
        PendingCount += static_cast<int32_t>(take);
        if (PendingCount == 64) ProcessBlock();
    }
}

void TCF_sha1::Final(uint8_t* digest) {
    RequireInitializedHash();
    // PendingCount is at most 63 here, as Update empties a full block at once, and the bytes after
    // it are already zero because ProcessBlock and Wipe clear the block.
    PendingBlock[static_cast<std::size_t>(PendingCount)] = 0x80;
    // A 55-byte message puts 0x80 at index 55 and leaves 56 to 63 for the length; the 56-byte
    // second SelfTest text takes this extra block.
    if (PendingCount >= 56) ProcessBlock();  // no room for the length: it goes into one more block
    StoreBE32(PendingBlock.Data() + 56, BitCountHigh);
    StoreBE32(PendingBlock.Data() + 60, BitCountLow);
    ProcessBlock();
    for (std::size_t i = 0; i < 5; ++i) StoreBE32(digest + 4 * i, StateWords[i]);
    Wipe();
}

void TCF_sha1::ProcessBlock() noexcept {
    PendingCount = 0;
    uint32_t w[80];
    for (std::size_t t = 0; t < 16; ++t) w[t] = LoadBE32(PendingBlock.Data() + 4 * t);
    for (std::size_t t = 16; t < 80; ++t) w[t] = RotateLeft32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = StateWords[0], b = StateWords[1], c = StateWords[2], d = StateWords[3], e = StateWords[4];
    // f is passed by value, so it is computed from b, c and d before this call shifts the five
    // variables along.
    auto step = [&](uint32_t f, uint32_t k, uint32_t wt) {
        const uint32_t temp = RotateLeft32(a, 5) + f + e + k + wt;
        e = d;
        d = c;
        c = RotateLeft32(b, 30);
        b = a;
        a = temp;
    };
    for (std::size_t t = 0; t < 20; ++t) step((b & c) | (~b & d), 0x5A827999U, w[t]);
    for (std::size_t t = 20; t < 40; ++t) step(b ^ c ^ d, 0x6ED9EBA1U, w[t]);
    for (std::size_t t = 40; t < 60; ++t) step((b & c) | (b & d) | (c & d), 0x8F1BBCDCU, w[t]);
    for (std::size_t t = 60; t < 80; ++t) step(b ^ c ^ d, 0xCA62C1D6U, w[t]);
    StateWords[0] += a;
    StateWords[1] += b;
    StateWords[2] += c;
    StateWords[3] += d;
    StateWords[4] += e;

    // The first 16 words are a copy of the input block, so they are wiped with it.
    SecureWipe(w, sizeof(w));
    PendingBlock.Fill(0);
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
    hash.UpdateText("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    hash.Final(digest);
    const bool b_ok = BytesEqual(digest, kDigestB, 20);
    return a_ok && b_ok;
}

}  // namespace vorrel
