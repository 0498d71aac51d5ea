// The chaining modes against a model written from the mode table, over Blowfish (verified by its KATs).
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "ciphers/Blowfish.h"
#include "framework/Registry.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

using Bytes = std::vector<uint8_t>;
// Blowfish's 64-bit block in bytes.
constexpr std::size_t kBlock = 8;

// Two instances share one key. `cipher` runs the modes and carries the chain under test, while
// `reference` only serves single-block calls for the model, so computing an expected value never
// moves the tested chain.
class ModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        cipher = CreateInstance<TCF_blowfish>();
        reference = CreateInstance<TCF_blowfish>();
        const Bytes key = test::Hex("0123456789abcdeffedcba9876543210");
        // The null vector makes the instance derive its own starting vector, which Iv()
        // reproduces.
        cipher->Init(key.data(), 128, nullptr);
        reference->Init(key.data(), 128, nullptr);
    }

    Bytes E(const Bytes& block) const {
        Bytes out(kBlock);
        reference->EncryptBlock(block.data(), out.data());
        return out;
    }
    Bytes D(const Bytes& block) const {
        Bytes out(kBlock);
        reference->DecryptBlock(block.data(), out.data());
        return out;
    }
    // The first argument sets the length, so `b` must be at least as long; `a` is a copy and the
    // caller's block stays unchanged.
    static Bytes Xor(Bytes a, const Bytes& b) {
        for (std::size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
        return a;
    }
    static Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
        return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    static Bytes Random(std::size_t n, unsigned seed) {
        std::mt19937 rng(seed);
        Bytes out(n);
        for (auto& b : out) b = static_cast<uint8_t>(rng());
        return out;
    }
    // With no vector given, the chain starts as the encrypted zero block.
    Bytes Iv() const { return E(Bytes(kBlock, 0)); }

    // The mode table, one routine at a time; v is ChainBlock and ends as the model's final state.
    Bytes Model(TCF_ciphermode mode, bool encrypting, const Bytes& in, Bytes& v) const {
        Bytes out;
        // 45 bytes make five full blocks here and leave 5 bytes for the tail step below.
        const std::size_t full = in.size() / kBlock;
        for (std::size_t b = 0; b < full; ++b) {
            const Bytes i = Slice(in, b * kBlock, kBlock);
            Bytes o;
            switch (mode) {
                case cmCBC:
                    if (encrypting) {
                        o = E(Xor(i, v));
                        v = o;
                    } else {
                        o = Xor(D(i), v);
                        // The next block needs this cipher text block, not the plain text just
                        // produced.
                        v = i;
                    }
                    break;
                case cmCFBblock:
                    v = E(v);
                    o = Xor(i, v);
                    // CFB feeds back cipher text in both directions: that is the output when
                    // encrypting and the input when decrypting.
                    v = encrypting ? o : i;
                    break;
                default:  // OFB
                    // In OFB the data never enters `v`, so encryption and decryption are the same
                    // operation.
                    v = E(v);
                    o = Xor(i, v);
                    break;
            }
            out.insert(out.end(), o.begin(), o.end());
        }
        // The tail is handled alike in CBC, CFB and OFB and in both directions: it is XORed with
        // the first bytes of E(v), so even CBC decryption uses the encrypting block function here.
        // `v` keeps the whole encrypted block, not the short cipher text.
        if (const std::size_t r = in.size() % kBlock; r != 0) {
            v = E(v);
            const Bytes o = Xor(Slice(in, full * kBlock, r), Slice(v, 0, r));
            out.insert(out.end(), o.begin(), o.end());
        }
        return out;
    }

    // Continues from the current chain; a test that needs a fresh start must call Reset first.
    Bytes Run(TCF_ciphermode mode, bool encrypting, const Bytes& in) {
        cipher->CipherMode = mode;
        Bytes out(in.size());
        if (encrypting) {
            cipher->Encrypt(in.data(), out.data(), static_cast<int32_t>(in.size()));
        } else {
            cipher->Decrypt(in.data(), out.data(), static_cast<int32_t>(in.size()));
        }
        return out;
    }
    // Returns a copy, so a saved chain can be compared after further calls.
    Bytes Chain() const { return Bytes(cipher->ChainBlock(), cipher->ChainBlock() + kBlock); }

    std::unique_ptr<TCF_blowfish> cipher;
    std::unique_ptr<TCF_blowfish> reference;
};

TEST_F(ModesTest, EveryBlockModeFollowsTheTableIncludingThePartialFinalBlock) {
    for (TCF_ciphermode mode : {cmCBC, cmCFBblock, cmOFB}) {
        for (bool encrypting : {true, false}) {
            // 0 must leave the chain at its start, 3 is a tail alone, 8, 16 and 40 are whole
            // blocks, and 20 and 45 are blocks followed by a tail.
            for (std::size_t size : {0U, 3U, 8U, 16U, 20U, 40U, 45U}) {
                SCOPED_TRACE(::testing::Message()
                             << "mode " << int{mode} << (encrypting ? " encrypt " : " decrypt ") << size << " bytes");
                cipher->Reset();
                const Bytes in = Random(size, static_cast<unsigned>(size) + mode);
                // Starts at the same vector that Reset restores in `cipher`; Model then advances
                // it to the expected final chain.
                Bytes v = Iv();
                const Bytes want = Model(mode, encrypting, in, v);
                EXPECT_EQ(test::ToHex(Run(mode, encrypting, in)), test::ToHex(want));
                EXPECT_EQ(test::ToHex(Chain()), test::ToHex(v)) << "ChainBlock after the call";
            }
        }
    }
}

TEST_F(ModesTest, CfbBlockDecryptionOfSixteenBytesComposesTheBlockFunction) {
    const Bytes in = Random(16, 7);
    cipher->Reset();
    const Bytes out = Run(cmCFBblock, false, in);
    // The inner E makes the starting vector from the zero block and the outer one makes the key
    // stream from that vector.
    EXPECT_EQ(test::ToHex(Slice(out, 0, 8)), test::ToHex(Xor(Slice(in, 0, 8), E(E(Bytes(8, 0))))));
    // The second block depends only on the first cipher text block, which is the input when
    // decrypting.
    EXPECT_EQ(test::ToHex(Slice(out, 8, 8)), test::ToHex(Xor(Slice(in, 8, 8), E(Slice(in, 0, 8)))));
}

TEST_F(ModesTest, TwentyCbcBytesAreTwoBlocksThenFourBytesOfTheEncryptedLastBlock) {
    const Bytes plain = Random(20, 9);
    // No Reset is needed, as SetUp has just keyed the instance.
    const Bytes sealed = Run(cmCBC, true, plain);
    const Bytes c1 = E(Xor(Slice(plain, 0, 8), Iv()));
    const Bytes c2 = E(Xor(Slice(plain, 8, 8), c1));
    EXPECT_EQ(test::ToHex(Slice(sealed, 0, 16)), test::ToHex(c1) + test::ToHex(c2));
    // After two blocks the chain is c2, so bytes 16 to 19 are XORed with the first four bytes of
    // E(c2).
    EXPECT_EQ(test::ToHex(Slice(sealed, 16, 4)), test::ToHex(Xor(Slice(plain, 16, 4), Slice(E(c2), 0, 4))));
    cipher->Reset();
    EXPECT_EQ(test::ToHex(Run(cmCBC, false, sealed)), test::ToHex(plain));
}

TEST_F(ModesTest, AThreeByteMessageIsTheSameInCbcCfbAndOfb) {
    const Bytes plain = {0x61, 0x62, 0x63};
    // Three bytes never fill a block, so no mode reaches its own block step and only the shared
    // tail rule applies.
    const Bytes want = Xor(plain, Slice(E(Iv()), 0, 3));
    for (TCF_ciphermode mode : {cmCBC, cmCFBblock, cmOFB}) {
        cipher->Reset();
        EXPECT_EQ(test::ToHex(Run(mode, true, plain)), test::ToHex(want)) << int{mode};
    }
}

TEST_F(ModesTest, EightBitCfbShiftsOneCiphertextBytePerStep) {
    const Bytes plain = Random(21, 11);
    Bytes v = Iv();
    Bytes want;
    for (uint8_t p : plain) {
        // Each byte costs one block encryption, of which only the first byte is used. The register
        // then drops its oldest byte and takes in the new cipher text byte, so 21 bytes need no
        // tail rule.
        const auto o = static_cast<uint8_t>(p ^ E(v)[0]);
        want.push_back(o);
        v.erase(v.begin());
        v.push_back(o);
    }
    cipher->Reset();
    const Bytes sealed = Run(cmCFB8bit, true, plain);
    EXPECT_EQ(test::ToHex(sealed), test::ToHex(want));
    EXPECT_EQ(test::ToHex(Chain()), test::ToHex(v));
    cipher->Reset();
    EXPECT_EQ(test::ToHex(Run(cmCFB8bit, false, sealed)), test::ToHex(plain));
}

TEST_F(ModesTest, InPlaceEqualsSeparateBuffers) {
    // In place, writing a block destroys the cipher text that CBC and CFB decryption need as the
    // next chain value, so it has to be saved first. 45 bytes cover the tail as well.
    const Bytes in = Random(45, 13);
    for (TCF_ciphermode mode : {cmCBC, cmCFB8bit, cmCFBblock, cmOFB}) {
        for (bool encrypting : {true, false}) {
            cipher->Reset();
            const Bytes separate = Run(mode, encrypting, in);
            cipher->Reset();
            Bytes buffer = in;
            if (encrypting) {
                cipher->Encrypt(buffer.data(), buffer.data(), static_cast<int32_t>(buffer.size()));
            } else {
                cipher->Decrypt(buffer.data(), buffer.data(), static_cast<int32_t>(buffer.size()));
            }
            EXPECT_EQ(test::ToHex(buffer), test::ToHex(separate)) << int{mode} << encrypting;
        }
    }
}

TEST_F(ModesTest, SplittingAtBlockBoundariesChangesNothingButAPartialBlockEndsTheStream) {
    const Bytes in = Random(16, 17);
    for (TCF_ciphermode mode : {cmCBC, cmCFB8bit, cmCFBblock, cmOFB}) {
        SCOPED_TRACE(int{mode});
        cipher->Reset();
        const Bytes whole = Run(mode, true, in);
        // Resets once and then makes two calls, so the second part depends on the chain the first
        // part left behind.
        auto split = [&](std::size_t first) {
            cipher->Reset();
            Bytes a = Run(mode, true, Slice(in, 0, first));
            const Bytes b = Run(mode, true, Slice(in, first, 16 - first));
            a.insert(a.end(), b.begin(), b.end());
            return test::ToHex(a);
        };
        EXPECT_EQ(split(8), test::ToHex(whole));
        if (mode == cmCFB8bit) {
            // This mode works byte by byte, so a cut after 5 bytes is as good as any other.
            EXPECT_EQ(split(5), test::ToHex(whole));
        } else {
            // The 5-byte first call ends with the tail rule and uses up a whole block of key
            // stream. The second call starts a new block at byte 5, where the uncut message is
            // still inside its first.
            EXPECT_NE(split(5), test::ToHex(whole));
        }
    }
}

TEST_F(ModesTest, ResetRepeatsTheOutputAndModeChangesKeepTheChain) {
    const Bytes in = Random(24, 19);
    const Bytes first = Run(cmCFBblock, true, in);
    // Without a Reset the second run continues from the chain the first one left, so the same
    // input gives different output.
    EXPECT_NE(test::ToHex(Run(cmCFBblock, true, in)), test::ToHex(first));
    cipher->Reset();
    EXPECT_EQ(test::ToHex(Run(cmCFBblock, true, in)), test::ToHex(first));
    const Bytes chain = Chain();
    cipher->CipherMode = cmOFB;  // a mode change does not reset ChainBlock
    EXPECT_EQ(test::ToHex(Chain()), test::ToHex(chain));
}

TEST_F(ModesTest, UnknownModeValueLeavesOutputAndChainUntouched) {
    const Bytes in = Random(16, 23);
    // The 0xAA fill reveals any write: sixteen untouched bytes print as 32 letters "a".
    Bytes out(16, 0xAA);
    const Bytes chain = Chain();
    // For a value that matches no mode, Encrypt and Decrypt return without raising, so a caller
    // gets no sign that nothing was processed.
    cipher->CipherMode = static_cast<TCF_ciphermode>(7);
    cipher->Encrypt(in.data(), out.data(), 16);
    cipher->Decrypt(in.data(), out.data(), 16);
    EXPECT_EQ(test::ToHex(out), std::string(32, 'a'));
    EXPECT_EQ(test::ToHex(Chain()), test::ToHex(chain));
}

TEST_F(ModesTest, UnkeyedInstanceRaisesBeforeWritingAndWipeFillsTheBuffers) {
    // Wipe also leaves the instance unkeyed, which the calls below rely on.
    cipher->Wipe();
    for (const uint8_t* buffer : {cipher->InitVector(), cipher->ChainBlock(), cipher->TempBlock()})
        EXPECT_EQ(test::ToHex(buffer, kBlock), "ffffffffffffffff");
    const Bytes in(16, 1);
    Bytes out(16, 0xAA);
    using Routine = std::function<void()>;
    // The EncryptOFB entry passes size 0: the check for a key comes before any look at the length,
    // so even an empty call raises.
    const std::vector<Routine> calls = {
        [&] { cipher->EncryptCBC(in.data(), out.data(), 16); },
        [&] { cipher->DecryptCBC(in.data(), out.data(), 16); },
        [&] { cipher->EncryptCFB8bit(in.data(), out.data(), 16); },
        [&] { cipher->DecryptCFB8bit(in.data(), out.data(), 16); },
        [&] { cipher->EncryptCFBblock(in.data(), out.data(), 16); },
        [&] { cipher->DecryptCFBblock(in.data(), out.data(), 16); },
        [&] { cipher->EncryptOFB(in.data(), out.data(), 0); },
        [&] { cipher->DecryptOFB(in.data(), out.data(), 16); },
        [&] { cipher->Encrypt(in.data(), out.data(), 16); },
        [&] { cipher->Reset(); },
        [&] { (void)cipher->EncryptText("abc"); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            ADD_FAILURE() << "call " << i << " did not raise";
        } catch (const ECF_blockcipher& e) {
            EXPECT_STREQ(e.what(), "Cipher not initialized") << i;
        }
    }
    // Checked after all the calls, so a routine that wrote before raising would show up here.
    EXPECT_EQ(test::ToHex(out), std::string(32, 'a'));
}

TEST_F(ModesTest, GivenInitVectorIsUsedAsIs) {
    const Bytes iv = test::Hex("0001020304050607");
    const Bytes key = test::Hex("0123456789abcdeffedcba9876543210");
    // A vector from the caller goes in without being encrypted, unlike the null case, and it
    // becomes the first chain value too.
    cipher->Init(key.data(), 128, iv.data());
    EXPECT_EQ(test::ToHex(cipher->InitVector(), kBlock), "0001020304050607");
    EXPECT_EQ(test::ToHex(Chain()), "0001020304050607");
}

}  // namespace
}  // namespace vorrel

namespace vorrel {
namespace {

// NIST SP 800-38A, Appendix F (AES-128): CBC F.2.1, CFB8 F.3.7, CFB128 F.3.13, OFB F.4.1, first blocks.
TEST(ModesAnchorTest, Sp800_38aThroughRijndael) {
    // Creation by id looks the class up in the registry, so the fixture has to exist first; id 9
    // is Rijndael.
    test::RegistryFixture registry;
    auto cipher = test::CreateBlockCipher(9);
    ASSERT_NE(cipher, nullptr);
    const std::vector<uint8_t> key = test::Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const std::vector<uint8_t> iv = test::Hex("000102030405060708090a0b0c0d0e0f");
    const std::vector<uint8_t> plain = test::Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    struct Case {
        TCF_ciphermode mode;
        std::size_t bytes;
        const char* cipher_hex;
    };
    // Blocks are 16 bytes here, so 32 bytes are two blocks. CFB and OFB agree on the first, since
    // both XOR the plain text with E(iv), and part at the second, where CFB encrypts the cipher
    // text and OFB its own key stream.
    const std::vector<Case> cases = {
        {cmCBC, 32, "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
        {cmCFB8bit, 18, "3b79424c9c0dd436bace9e0ed4586a4f32b9"},
        {cmCFBblock, 32, "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"},
        {cmOFB, 32, "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.mode});
        // Keying again with the vector gives each case the same starting chain.
        cipher->Init(key.data(), 128, iv.data());
        cipher->CipherMode = c.mode;
        std::vector<uint8_t> out(c.bytes);
        cipher->Encrypt(plain.data(), out.data(), static_cast<int32_t>(c.bytes));
        EXPECT_EQ(test::ToHex(out), c.cipher_hex);
        // Encryption moved the chain, so it must go back to the vector before the same bytes can
        // be decrypted, here in place.
        cipher->Reset();
        cipher->Decrypt(out.data(), out.data(), static_cast<int32_t>(c.bytes));
        EXPECT_EQ(test::ToHex(out), test::ToHex(plain.data(), c.bytes));
    }
}

}  // namespace
}  // namespace vorrel
