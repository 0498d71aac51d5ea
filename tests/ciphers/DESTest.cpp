#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ciphers/DES.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

constexpr int32_t kDes = 23;
constexpr int32_t k3Des = 24;

// PC-1 drops the least significant bit of every key byte: flipping any one of them changes nothing.
TEST(DESTest, ParityBitsAreIgnored) {
    auto cipher = CreateInstance<TCF_des>();
    int checked = 0;
    for (const test::KatRecord& record : test::LoadKat("des.txt")) {
        if (record.Get("bits") != "64") continue;
        SCOPED_TRACE(record.Where("des.txt"));
        for (std::size_t byte = 0; byte < 8; ++byte) {
            std::vector<uint8_t> key = test::Hex(record.Get("key"));
            key[byte] ^= 0x01;
            EXPECT_EQ(test::EncryptHex(*cipher, test::ToHex(key), 64, record.Get("pt")), record.Get("ct"))
                << "byte " << byte;
        }
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

// Sizes that copy no whole key byte key DES with eight zero bytes, which PC-1 treats like 0101010101010101.
TEST(DESTest, FourBitsGiveTheZeroKey) {
    for (int32_t id : {kDes, k3Des}) {
        test::OnNewBlockCipher(id, [](TCF_blockcipher& cipher) {
            // NIST SP 800-17 Table B.1, first entry (key 0101010101010101).
            test::ExpectBytesPastTheKeyIgnored(cipher,
                                               {{4, "abcdef123456789a", "8000000000000000", "95f8a5e5dd31d900"}});
        });
    }
}

// The Triple DES key split for every kind of size, checked against E(K3, D(K2, E(K1, pt))) built from single
// DES (verified above). One instance is rekeyed throughout, so stale schedules would show.
TEST(DESTest, TripleDesKeySplit) {
    struct Split {
        int32_t size;
        const char* k1;
        const char* k2;
        const char* k3;
    };
    const char* k1 = "1011121314151617";
    const char* k2 = "18191a1b1c1d1e1f";
    const char* zero = "0000000000000000";
    const Split kSplits[] = {
        {192, k1, k2, "2021222324252627"},
        {188, k1, k2, "2021222324252600"},
        {160, k1, k2, "2021222300000000"},
        {136, k1, k2, "2000000000000000"},
        {132, k1, k2, zero},  // 16 bytes, but above 128: K3 is the zero padding
        {128, k1, k2, k1},
        {100, k1, "18191a1b00000000", k1},
        {72, k1, "1800000000000000", k1},
        {68, k1, zero, k1},
        {64, k1, zero, k1},
        {60, "1011121314151600", zero, "1011121314151600"},
        {12, "1000000000000000", zero, "1000000000000000"},
    };
    std::vector<uint8_t> key(24);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x10 + i);
    const std::vector<uint8_t> pt = test::Hex("0123456789abcdef");

    auto triple = CreateInstance<TCF_3des>();
    auto des1 = CreateInstance<TCF_des>();
    auto des2 = CreateInstance<TCF_des>();
    auto des3 = CreateInstance<TCF_des>();
    for (const Split& split : kSplits) {
        SCOPED_TRACE(split.size);
        des1->Init(test::Hex(split.k1).data(), 64, nullptr);
        des2->Init(test::Hex(split.k2).data(), 64, nullptr);
        des3->Init(test::Hex(split.k3).data(), 64, nullptr);
        std::vector<uint8_t> want = pt;
        des1->EncryptBlock(want.data(), want.data());
        des2->DecryptBlock(want.data(), want.data());
        des3->EncryptBlock(want.data(), want.data());

        triple->Init(key.data(), split.size, nullptr);
        std::vector<uint8_t> got(8);
        triple->EncryptBlock(pt.data(), got.data());
        EXPECT_EQ(test::ToHex(got), test::ToHex(want));
        triple->DecryptBlock(got.data(), got.data());
        EXPECT_EQ(test::ToHex(got), test::ToHex(pt));
    }
}

}  // namespace
}  // namespace vorrel
