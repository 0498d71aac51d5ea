#include <gtest/gtest.h>

#include "ciphers/RC4.h"
#include "framework/Registry.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// Encrypts out of place and leaves the permutation advanced, so two calls in a row give different
// output unless Reset comes between them.
std::vector<uint8_t> Crypt(TCF_rc4& cipher, const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(in.size());
    cipher.Encrypt(in.data(), out.data(), static_cast<int32_t>(in.size()));
    return out;
}

TEST(RC4Test, IndicesRestartInEveryCallWhileThePermutationCarriesOn) {
    auto cipher = CreateInstance<TCF_rc4>();
    const std::vector<uint8_t> key = test::Hex("0123456789abcdef");
    cipher->Init(key.data(), 64, nullptr);
    // Zero plaintext makes the output the bare keystream, which can be compared directly with the
    // model.
    const std::vector<uint8_t> zeros(16, 0);
    const std::vector<uint8_t> whole = Crypt(*cipher, zeros);
    cipher->Reset();
    const std::vector<uint8_t> first = Crypt(*cipher, std::vector<uint8_t>(8, 0));
    const std::vector<uint8_t> second = Crypt(*cipher, std::vector<uint8_t>(8, 0));
    // Eight bytes are 16 hex digits. The first halves agree, but byte 9 uses i = 9 in the single
    // call and i = 1 in the split one.
    EXPECT_EQ(test::ToHex(first), test::ToHex(whole).substr(0, 16));
    EXPECT_NE(test::ToHex(second), test::ToHex(whole).substr(16));

    // Model of the second call: plain RC4 steps with i = j = 0 over the permutation the first call left.
    cipher->Reset();
    uint8_t s[256];
    // Standard key schedule; the 8 key bytes repeat 32 times over the 256 entries.
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[static_cast<std::size_t>(i) % key.size()]) & 255;
        std::swap(s[i], s[j]);
    }
    std::string model;
    for (int call = 0; call < 2; ++call) {
        // Only the second call's bytes are kept, while s carries over from the first.
        model.clear();
        for (int n = 0, i = 0, j = 0; n < 8; ++n) {
            i = (i + 1) & 255;
            j = (j + s[i]) & 255;
            std::swap(s[i], s[j]);
            const uint8_t k = s[(s[i] + s[j]) & 255];
            model += test::ToHex(&k, 1);
        }
    }
    EXPECT_EQ(test::ToHex(second), model);

    cipher->Reset();  // the same call sequence again
    EXPECT_EQ(test::ToHex(Crypt(*cipher, std::vector<uint8_t>(8, 0))), test::ToHex(first));
    EXPECT_EQ(test::ToHex(Crypt(*cipher, std::vector<uint8_t>(8, 0))), test::ToHex(second));
}

// The vector argument is taken and ignored; Reset needs no key. (Sizes and the unkeyed calls: the contract test.)
TEST(RC4Test, TheVectorArgumentIsIgnoredAndResetNeedsNoKey) {
    auto cipher = CreateInstance<TCF_rc4>();
    EXPECT_NO_THROW(cipher->Reset());
    const std::vector<uint8_t> key = test::Hex("a9f0");
    const uint8_t iv[16] = {9, 9, 9};
    cipher->Init(key.data(), 12, iv);  // 12 bits: one byte
    // Reference vector for bits=12, key a9f0.
    EXPECT_EQ(test::ToHex(Crypt(*cipher, std::vector<uint8_t>(16, 0))), "4058aeed43c847951f3328384c8461f3");
    cipher->Wipe();
    EXPECT_NO_THROW(cipher->Reset());
}

TEST(RC4Test, FirstStateEntryIsLiveOnlyUntilReset) {
    auto cipher = CreateInstance<TCF_rc4>();
    const std::vector<uint8_t> key = test::Hex("0123456789abcdef");
    cipher->Init(key.data(), 64, nullptr);
    // 300 bytes: i passes 0 again, so entry 0 is read for certain.
    const std::vector<uint8_t> plain_rc4 = Crypt(*cipher, std::vector<uint8_t>(300, 0));
    cipher->Reset();
    // Alters the live permutation only: the last comparison shows that Reset restores the original
    // entry without a new Init.
    cipher->SetFirstStateEntry(2);
    EXPECT_NE(test::ToHex(Crypt(*cipher, std::vector<uint8_t>(300, 0))), test::ToHex(plain_rc4));
    cipher->Reset();
    EXPECT_EQ(test::ToHex(Crypt(*cipher, std::vector<uint8_t>(300, 0))), test::ToHex(plain_rc4));
}

}  // namespace
}  // namespace vorrel
