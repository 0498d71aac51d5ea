#include <gtest/gtest.h>

#include <random>

#include "ciphers/Rijndael.h"
#include "command/recover/SearchRijndael.h"
#include "framework/Registry.h"

namespace vorrel {
namespace {

TEST(SearchRijndaelTest, AgreesWithTheCipherClassInBothModes) {
    if (!RijndaelSearchAvailable()) GTEST_SKIP() << "no AES instructions";
    std::mt19937 random(7U);  // NOLINT(cert-msc32-c,cert-msc51-cpp): fixed seed, a failure repeats
    std::unique_ptr<TCF_rijndael> cipher = CreateInstance<TCF_rijndael>();
    RijndaelSearchKey keys[kRijndaelSearchLanes];
    for (int round = 0; round < 200; ++round) {
        // One key alone, or several side by side: every lane must agree.
        const std::size_t count = 1 + static_cast<std::size_t>(round) % kRijndaelSearchLanes;
        uint8_t digests[kRijndaelSearchLanes][20];
        const uint8_t* lanes[kRijndaelSearchLanes];
        for (std::size_t i = 0; i < count; ++i) {
            for (uint8_t& b : digests[i]) b = static_cast<uint8_t>(random());
            lanes[i] = digests[i];
        }
        if (count == 1) {
            RijndaelSearchSetKey(digests[0], keys[0]);
        } else {
            RijndaelSearchSetKeys(lanes, count, keys);
        }
        for (std::size_t lane = 0; lane < count; ++lane) {
        const uint8_t* digest = digests[lane];
        const RijndaelSearchKey& key = keys[lane];
        uint8_t verifier[16];
        for (uint8_t& b : verifier) b = static_cast<uint8_t>(random());
        for (const uint8_t mode : {uint8_t{cmCFBblock}, uint8_t{cmCBC}}) {
            // The decryption run's way: key, mode, one 16-byte Decrypt call.
            cipher->Init(digest, 160, nullptr);
            cipher->CipherMode = static_cast<TCF_ciphermode>(mode);
            uint8_t expected[16];
            cipher->Decrypt(verifier, expected, 16);
            uint8_t got[16];
            RijndaelSearchVerifier(key, verifier, mode, got);
            ASSERT_EQ(std::vector<uint8_t>(got, got + 16), std::vector<uint8_t>(expected, expected + 16))
                << "round " << round << " lane " << lane << " mode " << int{mode};
        }
        }
    }
}

}  // namespace
}  // namespace vorrel
