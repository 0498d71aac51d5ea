/*
 * Checks the keying contract of a cipher instance passed in by the calling test: which sizes it
 * refuses, which key bytes it reads, how the vector is set, and what an unkeyed instance does.
 * Keys and blocks arrive as hex and are checked for length before a raw pointer reaches the
 * cipher, so a mistake in a test's data is reported as such. The refused-size and wipe checks both
 * finish in ExpectWipedBuffers and ExpectUnkeyedCallsRefused, so a failed Init is held to the same
 * end state as Wipe.
 */
#include "support/BlockCipherChecks.h"

#include <gtest/gtest.h>

#include <functional>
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
    auto* block = dynamic_cast<TCF_blockcipher*>(&cipher);
    for (int32_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        // Each size starts from a keyed instance. Without this, the second size would find the
        // cipher already unkeyed and the checks after the refusal would prove nothing.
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
        // A stream cipher has no block buffers or block calls, so for it the checks end with the
        // exception and the unkeyed state.
        if (block != nullptr) {
            ExpectWipedBuffers(*block);
            ExpectUnkeyedCallsRefused(*block);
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

}  // namespace vorrel::test
