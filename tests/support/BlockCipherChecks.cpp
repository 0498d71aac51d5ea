#include "support/BlockCipherChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <utility>

#include "support/Kat.h"

namespace vorrel::test {

namespace {

std::size_t LargestKeyBytes(const TCF_cipher& cipher) {
    // Rounds up, so a maximum that is not a whole number of bytes still gets room for its last
    // bits: 64 bits give 8 bytes, 65 would give 9.
    return static_cast<std::size_t>((cipher.MaxKeySize() + 7) / 8);
}

// The class's largest key; its bytes differ, so no schedule sees a constant key.
std::vector<uint8_t> LargestKey(const TCF_cipher& cipher) {
    std::vector<uint8_t> key(LargestKeyBytes(cipher));
    // Starts C3, C2, C1, C0, C7. XOR with a constant maps different indexes to different bytes, so
    // there is no repeat even in a 256-byte key.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xC3 ^ i);
    return key;
}

// Init reads Size div 8 bytes: a shorter hex key is a mistake in the calling test, not in the cipher.
bool CoversSize(const std::vector<uint8_t>& key, int32_t bits) {
    // Zero and negative sizes pass, since judging them is left to the cipher's Init. They are also
    // sorted out before the cast, which would turn a negative count into a huge one. For 40 bits
    // the key needs 5 bytes.
    if (bits <= 0 || key.size() >= static_cast<std::size_t>(bits / 8)) return true;
    ADD_FAILURE() << "the key has " << key.size() << " bytes, too few for " << bits << " bits";
    return false;
}

// Meant for the moment after keying: chaining starts from the vector, so both buffers must hold
// the same bytes until data has been processed.
void ExpectVector(const TCF_blockcipher& cipher, const std::string& hex, const char* what) {
    const auto n = static_cast<std::size_t>(cipher.BlockBytes());
    EXPECT_EQ(ToHex(cipher.InitVector(), n), hex) << "InitVector, " << what;
    EXPECT_EQ(ToHex(cipher.ChainBlock(), n), hex) << "ChainBlock, " << what;
}

void ExpectWipedBuffers(const TCF_blockcipher& cipher) {
    EXPECT_FALSE(cipher.Initialized());
    const auto n = static_cast<std::size_t>(cipher.BlockBytes());
    const std::string all_ff(2 * n, 'f');
    EXPECT_EQ(ToHex(cipher.InitVector(), n), all_ff);
    EXPECT_EQ(ToHex(cipher.ChainBlock(), n), all_ff);
    EXPECT_EQ(ToHex(cipher.TempBlock(), n), all_ff);
}

}  // namespace

std::string EncryptHex(TCF_blockcipher& cipher, const std::string& pt) {
    const std::vector<uint8_t> in = Hex(pt);
    // EncryptBlock takes bare pointers and no length, so input of the wrong size has to be stopped
    // here. The empty string returned then fails the caller's comparison as well.
    if (in.size() != static_cast<std::size_t>(cipher.BlockBytes())) {
        ADD_FAILURE() << "pt is not one block: " << pt;
        return {};
    }
    std::vector<uint8_t> out(in.size());
    cipher.EncryptBlock(in.data(), out.data());
    return ToHex(out);
}

std::string EncryptHex(TCF_blockcipher& cipher, const std::string& key, int32_t bits, const std::string& pt) {
    const std::vector<uint8_t> key_bytes = Hex(key);
    // Returns before Init, so a short key buffer is never read past its end and the cipher keeps
    // the state it had.
    if (!CoversSize(key_bytes, bits)) return {};
    cipher.Init(key_bytes.data(), bits, nullptr);
    return EncryptHex(cipher, pt);
}

void ExpectRefusedSizes(TCF_cipher& cipher, const std::vector<int32_t>& sizes, int32_t valid_size) {
    if (valid_size == 0) valid_size = cipher.MaxKeySize();
    const std::vector<uint8_t> key = LargestKey(cipher);
    TCF_blockcipher* block = cipher.AsBlockCipher();
    for (int32_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        cipher.Init(key.data(), valid_size, nullptr);
        ASSERT_TRUE(cipher.Initialized());
        try {
            cipher.Init(key.data(), size, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid key size");
            EXPECT_STREQ(e.ClassName(), "Exception");
            EXPECT_EQ(dynamic_cast<const ECF_cipher*>(&e), nullptr) << "a cipher exception, not the plain Exception";
        }
        EXPECT_FALSE(cipher.Initialized());
        if (block != nullptr) {
            ExpectWipedBuffers(*block);
            ExpectUnkeyedCallsRefused(*block);
        } else {
            uint8_t byte = 0x5A;
            EXPECT_THROW(cipher.Encrypt(&byte, &byte, 1), ECF_cipher);
            EXPECT_EQ(byte, 0x5A);
        }
    }
}

void ExpectBytesPastTheKeyIgnored(TCF_blockcipher& cipher, const std::vector<KeyCase>& cases) {
    const auto n = static_cast<std::size_t>(cipher.BlockBytes());
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, key " + c.key);
        std::vector<uint8_t> key = Hex(c.key);
        if (!CoversSize(key, c.bits)) continue;
        // Only ever lengthens the buffer: a 5-byte key for a 16-byte maximum gets 11 bytes of
        // 0xFF, while junk that the case itself supplies past its key size stays in place.
        if (key.size() < LargestKeyBytes(cipher)) key.resize(LargestKeyBytes(cipher), 0xFF);
        const std::vector<uint8_t> pt = Hex(c.pt);
        cipher.Init(key.data(), c.bits, nullptr);
        EXPECT_EQ(EncryptHex(cipher, c.pt), c.ct);
        std::vector<uint8_t> back = Hex(c.ct);
        // The block is decrypted in place below, so its length must be right first. A malformed
        // case is skipped and the others still run.
        if (back.size() != n) {
            ADD_FAILURE() << "ct is not one block: " << c.ct;
            continue;
        }
        cipher.DecryptBlock(back.data(), back.data());
        EXPECT_EQ(ToHex(back), ToHex(pt)) << "DecryptBlock";
        // Keying without a vector stores E(zero block) in InitVector. For a zero plaintext that is
        // the ciphertext itself, so such a case tests the vector rule with no further reference
        // value. It also shows that the block calls above left InitVector alone.
        if (pt == std::vector<uint8_t>(n, 0)) {
            EXPECT_EQ(ToHex(cipher.InitVector(), n), c.ct) << "InitVector";
        }
    }
}

void ExpectVectorRule(TCF_blockcipher& cipher, const std::string& key, int32_t bits, const std::string& e_zero,
                      std::optional<std::string_view> passphrase) {
    const auto n = static_cast<std::size_t>(cipher.BlockBytes());
    const std::vector<uint8_t> largest = LargestKey(cipher);
    const std::vector<uint8_t> key_bytes = Hex(key);
    if (!CoversSize(key_bytes, bits)) return;
    // Leaves behind the state of a full-length key, which the next Init must replace completely. A
    // schedule that kept part of it would miss e_zero.
    cipher.Init(largest.data(), cipher.MaxKeySize(), nullptr);
    cipher.Init(key_bytes.data(), bits, nullptr);
    ExpectVector(cipher, e_zero, "no vector");
    // The passphrase has to derive the same key as key at bits, because the result is compared
    // with the same e_zero.
    if (passphrase) {
        cipher.InitFromPassphrase(*passphrase);
        ExpectVector(cipher, e_zero, "InitFromPassphrase");
    }

    std::vector<uint8_t> given(n);
    for (std::size_t i = 0; i < n; ++i) given[i] = static_cast<uint8_t>(0x31 * i + 7);
    cipher.Init(key_bytes.data(), bits, given.data());
    ExpectVector(cipher, ToHex(given), "given vector");
    // A single block call does not chain, so the zero block must still encrypt to e_zero although
    // another vector is now in place.
    EXPECT_EQ(EncryptHex(cipher, std::string(2 * n, '0')), e_zero) << "the given vector changed the key schedule";

    // The given vector must not outlive its Init: with none supplied, the buffers have to be
    // computed anew from the key.
    cipher.Init(key_bytes.data(), bits, nullptr);
    ExpectVector(cipher, e_zero, "no vector after a given one");
}

void ExpectUnkeyedCallsRefused(TCF_blockcipher& cipher) {
    EXPECT_FALSE(cipher.Initialized());
    const auto n = static_cast<std::size_t>(cipher.BlockBytes());
    const auto size = static_cast<int32_t>(n);
    const std::vector<uint8_t> in(n, 0x11);
    // Differs from the 0x11 input, so a copied block is noticed as well as an encrypted one.
    const std::vector<uint8_t> untouched(n, 0xA5);
    std::vector<uint8_t> out = untouched;
    std::vector<uint8_t> in_place = untouched;
    // The lambdas hold references and run only in the loop below, in this order. Since each has to
    // raise before it writes, they can share out and in_place without disturbing one another.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"EncryptBlock", [&] { cipher.EncryptBlock(in.data(), out.data()); }},
        {"DecryptBlock", [&] { cipher.DecryptBlock(in.data(), out.data()); }},
        {"EncryptBlock in place", [&] { cipher.EncryptBlock(in_place.data(), in_place.data()); }},
        {"DecryptBlock in place", [&] { cipher.DecryptBlock(in_place.data(), in_place.data()); }},
        {"Reset", [&] { cipher.Reset(); }},
        {"Encrypt", [&] { cipher.Encrypt(in.data(), out.data(), size); }},
        {"Decrypt", [&] { cipher.Decrypt(in.data(), out.data(), size); }},
    };
    for (const auto& [name, call] : calls) {
        try {
            call();
            ADD_FAILURE() << name << " ran unkeyed";
        } catch (const ECF_blockcipher& e) {
            EXPECT_STREQ(e.what(), "Cipher not initialized") << name;
        }
    }
    // Compared once after the seven calls, so a failure tells that something was written but not
    // by which call.
    EXPECT_EQ(ToHex(out), ToHex(untouched)) << "output written";
    EXPECT_EQ(ToHex(in_place), ToHex(untouched)) << "in-place block written";
}

void ExpectWipeUnkeys(TCF_blockcipher& cipher) {
    const std::vector<uint8_t> key = LargestKey(cipher);
    cipher.Init(key.data(), cipher.MaxKeySize(), nullptr);
    // Without a keyed start the checks after Wipe could pass on an instance that had never held a
    // key, so a failure here ends the function.
    ASSERT_TRUE(cipher.Initialized());
    cipher.Wipe();
    ExpectWipedBuffers(cipher);
    ExpectUnkeyedCallsRefused(cipher);
}

std::vector<uint8_t> ModelDecrypt(TCF_blockcipher& single, TCF_ciphermode mode, const std::vector<uint8_t>& in,
                                  std::vector<uint8_t>& v) {
    const std::size_t bb = v.size();
    std::vector<uint8_t> out(in.size()), t(bb);
    std::size_t at = 0;
    for (; at + bb <= in.size(); at += bb) {
        const std::vector<uint8_t> i(in.begin() + static_cast<std::ptrdiff_t>(at),
                                     in.begin() + static_cast<std::ptrdiff_t>(at + bb));
        if (mode == cmCBC) {
            single.DecryptBlock(i.data(), t.data());
        } else {
            single.EncryptBlock(v.data(), t.data());
        }
        for (std::size_t k = 0; k < bb; ++k) out[at + k] = static_cast<uint8_t>(t[k] ^ (mode == cmCBC ? v[k] : i[k]));
        v = i;
    }
    if (at < in.size()) {
        single.EncryptBlock(v.data(), v.data());
        for (std::size_t k = 0; at + k < in.size(); ++k) out[at + k] = static_cast<uint8_t>(in[at + k] ^ v[k]);
    }
    return out;
}

std::vector<uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, repeats a failure
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

void ExpectBulkEqualsSingleBlocks(TCF_blockcipher& bulk, TCF_blockcipher& single) {
    const auto bb = static_cast<std::size_t>(bulk.BlockBytes());
    // Counts around every lane width an algorithm might use, and one larger than any.
    for (std::size_t n : {1U, 2U, 3U, 4U, 5U, 7U, 8U, 9U, 15U, 16U, 17U, 33U}) {
        SCOPED_TRACE(::testing::Message() << n << " blocks");
        const std::vector<uint8_t> in = RandomBytes(n * bb, static_cast<unsigned>(n * 31 + bb));
        std::vector<uint8_t> enc_want(in.size()), dec_want(in.size());
        for (std::size_t i = 0; i < n; ++i) {
            single.EncryptBlock(in.data() + i * bb, enc_want.data() + i * bb);
            single.DecryptBlock(in.data() + i * bb, dec_want.data() + i * bb);
        }
        std::vector<uint8_t> out(in.size(), 0xA5), in_place = in;
        bulk.EncryptBlocks(in.data(), out.data(), n);
        EXPECT_EQ(ToHex(out), ToHex(enc_want)) << "EncryptBlocks";
        bulk.EncryptBlocks(in_place.data(), in_place.data(), n);
        EXPECT_EQ(ToHex(in_place), ToHex(enc_want)) << "EncryptBlocks in place";
        bulk.DecryptBlocks(in.data(), out.data(), n);
        EXPECT_EQ(ToHex(out), ToHex(dec_want)) << "DecryptBlocks";
        in_place = in;
        bulk.DecryptBlocks(in_place.data(), in_place.data(), n);
        EXPECT_EQ(ToHex(in_place), ToHex(dec_want)) << "DecryptBlocks in place";
    }
    const std::size_t run = TCF_blockcipher::kBulkBytes;  // the bulk path's own chunk, and across it
    for (TCF_ciphermode mode : {cmCBC, cmCFBblock}) {
        for (std::size_t size : {std::size_t{3}, bb, 2 * bb + 5, run - bb, run, run + bb + 1, 3 * run + 7}) {
            SCOPED_TRACE(::testing::Message() << "mode " << int{mode} << ", " << size << " bytes");
            const std::vector<uint8_t> in = RandomBytes(size, static_cast<unsigned>(size + mode));
            std::vector<uint8_t> v(single.InitVector(), single.InitVector() + bb);
            const std::vector<uint8_t> want = ModelDecrypt(single, mode, in, v);
            bulk.CipherMode = mode;
            for (bool in_place : {false, true}) {
                bulk.Reset();
                std::vector<uint8_t> out = in_place ? in : std::vector<uint8_t>(size, 0xA5);
                bulk.Decrypt(in_place ? out.data() : in.data(), out.data(), static_cast<int32_t>(size));
                EXPECT_EQ(ToHex(out), ToHex(want)) << (in_place ? "in place" : "");
                EXPECT_EQ(ToHex(bulk.ChainBlock(), bb), ToHex(v)) << "ChainBlock" << (in_place ? " in place" : "");
                // Whole blocks leave T as the mode table's T := I has it: the last ciphertext block.
                if (size % bb == 0) {
                    EXPECT_EQ(ToHex(bulk.TempBlock(), bb), ToHex(v)) << "TempBlock" << (in_place ? " in place" : "");
                }
            }
        }
    }
}

}  // namespace vorrel::test
