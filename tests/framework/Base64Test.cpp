#include <gtest/gtest.h>

#include <random>

#include "ciphers/Blowfish.h"
#include "ciphers/RC4.h"
#include "framework/Base64.h"
#include "framework/Registry.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// Copies by range rather than as a C string, so zero bytes stay in the text.
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Base64Test, EncodingsOfTheReferenceFileAndBack) {
    for (const test::KatRecord& record : test::LoadKat("base64.txt")) {
        SCOPED_TRACE(record.Where("base64.txt"));
        const std::string raw = Text(test::Hex(record.Get("raw")));
        EXPECT_EQ(EncodeBase64Text(raw), record.Get("b64"));
        EXPECT_EQ(DecodeBase64Text(record.Get("b64")), raw);
    }
}

TEST(Base64Test, EncodedLengthAndPadding) {
    EXPECT_EQ(EncodeBase64Text(""), "");
    EXPECT_EQ(EncodeBase64Text("f"), "Zg==");
    EXPECT_EQ(EncodeBase64Text("fo"), "Zm8=");
    EXPECT_EQ(EncodeBase64Text("foo"), "Zm9v");
    char out[8];
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Four bytes make two groups of up to three, each written as four characters: 8 in all, which
    // fills out exactly.
    EXPECT_EQ(EncodeBase64(bytes, out, 4), 8);
    EXPECT_EQ(EncodeBase64(bytes, out, 0), 0);
}

TEST(Base64Test, DecodingRulesStoredTextMayRelyOn) {
    struct Case {
        const char* text;
        std::string want_hex;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"Zg==", "66"},
        {"Zm8=", "666f"},
        {"Zg=A", "66"},                // third place "=", fourth a letter: one byte
        {"Zm9vY", "666f6f"},           // a fifth character is ignored
        {"Zm9", ""},                   // fewer than four characters give nothing
        {"Zg==Zm9v", "66666f6f"},      // a shortened group does not end the decoding
        {"Zm9v!!!!", "666f6f666f6f"},  // outside the alphabet: the value at that place in the group before
        {"!!!!", "000000"},            // ... and 0 in the first group
        {"Zg==AAA!", "660000"},        // ... and a pad marker too: the fourth place ends the group after two bytes
        {"=AAA", "fc0000"},            // "=" in the first place counts as 255
    };
    for (const Case& c : cases) {
        const std::string decoded = DecodeBase64Text(c.text);
        EXPECT_EQ(test::ToHex(reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size()), c.want_hex) << c.text;
    }
}

TEST(Base64Test, RandomRoundTrips) {
    const unsigned seed = 20261220;
    std::mt19937 rng(seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, printed on failure, repeats a failure
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 99, so empty text and each of the three padding cases can come up.
        std::string raw(static_cast<std::size_t>(rng() % 100), '\0');
        for (char& c : raw) c = static_cast<char>(rng());
        ASSERT_EQ(DecodeBase64Text(EncodeBase64Text(raw)), raw) << "seed " << seed << " round " << round;
    }
}

TEST(Base64Test, BlockCipherTextIsEightBitCfbWhateverTheMode) {
    auto cipher = CreateInstance<TCF_blowfish>();
    const std::vector<uint8_t> key = test::Hex("a9993e364706816aba3e25717850c26c9cd0d89d");
    const std::string message = "The quick brown fox jumps over the lazy dog";
    std::string first;
    for (TCF_ciphermode mode : {cmCBC, cmCFB8bit, cmCFBblock, cmOFB}) {
        cipher->Init(key.data(), 160, nullptr);
        cipher->CipherMode = mode;
        const std::string sealed = cipher->EncryptText(message);
        if (first.empty()) first = sealed;
        EXPECT_EQ(sealed, first) << int{mode};

        // The same bytes as EncryptCFB8bit, then Base64.
        cipher->Reset();
        std::string raw(message.size(), '\0');
        cipher->EncryptCFB8bit(reinterpret_cast<const uint8_t*>(message.data()), reinterpret_cast<uint8_t*>(raw.data()),
                               static_cast<int32_t>(raw.size()));
        EXPECT_EQ(EncodeBase64Text(raw), sealed);

        cipher->Reset();
        EXPECT_EQ(cipher->DecryptText(sealed), message);
    }
    cipher->Reset();
    EXPECT_EQ(cipher->EncryptText(""), "");
}

TEST(Base64Test, Rc4TextIsOneCallAroundBase64) {
    auto cipher = CreateInstance<TCF_rc4>();
    const std::vector<uint8_t> key = test::Hex("0123456789abcdef");
    cipher->Init(key.data(), 64, nullptr);
    // Arcfour draft 64-bit vector: 0123456789abcdef -> 75b7878099e0c596.
    const std::string plain = Text(test::Hex("0123456789abcdef"));
    const std::string sealed = cipher->EncryptText(plain);
    EXPECT_EQ(sealed, EncodeBase64Text(Text(test::Hex("75b7878099e0c596"))));
    // Encrypting has moved the RC4 keystream on; decryption needs it from its first byte again.
    cipher->Reset();
    EXPECT_EQ(cipher->DecryptText(sealed), plain);
}

}  // namespace
}  // namespace vorrel
