#include <gtest/gtest.h>

#include "framework/Registry.h"
#include "framework/Sha1.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

std::string Digest(const std::vector<uint8_t>& message, std::size_t repeat = 1, std::size_t piece = 0) {
    TCF_sha1 hash;
    hash.Init();
    for (std::size_t r = 0; r < repeat; ++r) {
        if (piece == 0) {
            hash.Update(message.data(), static_cast<int32_t>(message.size()));
            continue;
        }
        for (std::size_t at = 0; at < message.size(); at += piece) {
            const std::size_t n = std::min(piece, message.size() - at);
            hash.Update(message.data() + at, static_cast<int32_t>(n));
        }
    }
    uint8_t digest[20];
    hash.Final(digest);
    return test::ToHex(digest, 20);
}

TEST(Sha1Test, KnownAnswersInOneCallAndInPieces) {
    for (const test::KatRecord& record : test::LoadKat("sha1.txt")) {
        SCOPED_TRACE(record.Where("sha1.txt"));
        const std::vector<uint8_t> message = test::Hex(record.Get("msg"));
        const std::size_t repeat = record.Has("repeat") ? std::stoul(record.Get("repeat")) : 1;
        EXPECT_EQ(Digest(message, repeat), record.Get("digest"));
        if (repeat == 1) {
            for (std::size_t piece : {1U, 7U, 63U, 64U}) EXPECT_EQ(Digest(message, 1, piece), record.Get("digest")) << piece;
        }
    }
}

TEST(Sha1Test, SelfTestAndIdentity) {
    EXPECT_TRUE(TCF_sha1::SelfTest());
    TCF_sha1 hash;
    EXPECT_EQ(hash.Id(), 2);
    EXPECT_EQ(hash.Algorithm(), "SHA1");
    EXPECT_EQ(hash.HashSize(), 160);
}

TEST(Sha1Test, UpdateTextFeedsTheBytesWithoutATerminator) {
    TCF_sha1 hash;
    hash.Init();
    hash.UpdateText("abc");
    uint8_t digest[20];
    hash.Final(digest);
    EXPECT_EQ(test::ToHex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1Test, UpdateAndFinalNeedInit) {
    TCF_sha1 hash;
    uint8_t digest[20] = {};
    EXPECT_THROW(hash.Update(digest, 1), ECF_hash);
    hash.Init();
    hash.Final(digest);
    try {
        hash.Final(digest);
        ADD_FAILURE() << "a second Final did not raise";
    } catch (const ECF_hash& e) {
        EXPECT_STREQ(e.what(), "Hash not initialized");
    }
    hash.Init();
    hash.Wipe();
    EXPECT_THROW(hash.Update(digest, 1), ECF_hash);
}

// Records the key that InitFromPassphrase hands to Init.
class KeyProbe final : public TCF_cipher {
public:
    explicit KeyProbe(const TCF_cipherclass& class_ref) : TCF_cipher(nullptr, class_ref) {}
    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override {
        TCF_cipher::Init(key, size, init_vector);
        bits = size;
        key_hex = test::ToHex(key, static_cast<std::size_t>(size / 8));
        vector_given = init_vector != nullptr;
    }
    void Reset() override {}
    void Encrypt(const uint8_t*, uint8_t*, int32_t) override {}
    void Decrypt(const uint8_t*, uint8_t*, int32_t) override {}

    int32_t bits = 0;
    std::string key_hex;
    bool vector_given = true;
};

TEST(Sha1Test, InitFromPassphraseUsesTheLeadingDigestBits) {
    const std::string digest_abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
    for (int32_t max : {64, 128, 192, 256, 448, 1024, 1248, 2048}) {
        const TCF_cipherclass record{0, "probe", max, 0, {}, nullptr, nullptr};
        KeyProbe probe(record);
        probe.InitFromPassphrase(std::string_view("abc"));
        const int32_t want = max < 160 ? max : 160;
        EXPECT_EQ(probe.bits, want) << max;
        EXPECT_EQ(probe.key_hex, digest_abc.substr(0, static_cast<std::size_t>(want / 4))) << max;
        EXPECT_FALSE(probe.vector_given);
        EXPECT_TRUE(probe.Initialized());
        EXPECT_EQ(probe.ComponentCount(), 0U) << "the hash component is released at once";
        probe.InitFromPassphrase(std::string_view("abc"));  // again: the same key
        EXPECT_EQ(probe.key_hex, digest_abc.substr(0, static_cast<std::size_t>(want / 4)));
    }
    const TCF_cipherclass record{0, "probe", 2048, 0, {}, nullptr, nullptr};
    KeyProbe empty(record);
    empty.InitFromPassphrase(std::string_view(""));
    EXPECT_EQ(empty.key_hex, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
}  // namespace vorrel
