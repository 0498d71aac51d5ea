// The contract every cipher class keeps, one row per Id, its expectations read from the class's known-answer
// file: the answers, the self-test, refused sizes, bytes past the key, the vector rule, the unkeyed state,
// Wipe, and the multi-block paths at every key size the file keys it with.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ciphers/Blowfish.h"
#include "ciphers/Cast128.h"
#include "ciphers/Cast256.h"
#include "ciphers/DES.h"
#include "ciphers/Gost.h"
#include "ciphers/Ice.h"
#include "ciphers/Mars.h"
#include "ciphers/Misty1.h"
#include "ciphers/RC2.h"
#include "ciphers/RC4.h"
#include "ciphers/RC5.h"
#include "ciphers/RC6.h"
#include "ciphers/Rijndael.h"
#include "ciphers/Twofish.h"
#include "framework/AlgorithmIds.h"
#include "framework/Registry.h"
#include "support/BlockCipherChecks.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

using Bytes = std::vector<uint8_t>;

// Construct the class in fixed storage, key it with a, wipe, key it with b, wipe: the two images of the object
// must be alike, or something of a key outlived Wipe in the object itself.
template <typename T>
void ExpectWipeLeavesNothingOfTheKey() {
    alignas(T) static unsigned char storage[sizeof(T)];
    std::memset(storage, 0x5A, sizeof(storage));
    T* cipher = new (storage) T(nullptr);
    cipher->Wipe();
    const auto key_bytes = static_cast<std::size_t>(T::Class.MaxKeySize / 8);
    std::array<Bytes, 2> images;
    for (std::size_t pass = 0; pass < 2; ++pass) {
        Bytes key(key_bytes);
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<uint8_t>(pass == 0 ? 0x3C + 7 * i : 0xE1 ^ (5 * i));
        cipher->Init(key.data(), T::Class.MaxKeySize, nullptr);
        uint8_t text[16] = {1, 2, 3};
        cipher->Encrypt(text, text, sizeof(text));  // work state too, where a class keeps any
        cipher->Wipe();
        images[pass].assign(storage, storage + sizeof(storage));
    }
    cipher->~T();
    ASSERT_EQ(images[0].size(), images[1].size());
    for (std::size_t i = 0; i < images[0].size(); ++i) {
        if (images[0][i] != images[1][i]) {
            ADD_FAILURE() << "byte " << i << " of " << sizeof(T) << " differs after Wipe under another key";
            return;
        }
    }
}

struct Row {
    int32_t id;
    const char* kat;  // the class's known-answer file
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which cppcheck does not follow
    const char* section;  // its [Section], or "" for a file of one class
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which cppcheck does not follow
    int32_t smallest;  // the smallest size Init accepts: one whole key byte, or one key word
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which cppcheck does not follow
    void (*wipe_check)();
};

const Row kRows[] = {
    {idBlowfish, "blowfish.txt", "", 8, &ExpectWipeLeavesNothingOfTheKey<TCF_blowfish>},
    {idCast128, "cast128.txt", "", 4, &ExpectWipeLeavesNothingOfTheKey<TCF_cast128>},
    {idCast256, "cast256.txt", "", 4, &ExpectWipeLeavesNothingOfTheKey<TCF_cast256>},
    {idDES, "des.txt", "", 4, &ExpectWipeLeavesNothingOfTheKey<TCF_des>},
    {id3DES, "3des.txt", "", 4, &ExpectWipeLeavesNothingOfTheKey<TCF_3des>},
    {idGost, "gost.txt", "", 4, &ExpectWipeLeavesNothingOfTheKey<TCF_gost>},
    {idIce, "ice.txt", "Ice", 4, &ExpectWipeLeavesNothingOfTheKey<TCF_ice>},
    {idThinIce, "ice.txt", "ThinIce", 4, &ExpectWipeLeavesNothingOfTheKey<TCF_thinice>},
    {idIce2, "ice.txt", "Ice2", 4, &ExpectWipeLeavesNothingOfTheKey<TCF_ice2>},
    {idMars, "mars.txt", "", 32, &ExpectWipeLeavesNothingOfTheKey<TCF_mars>},
    {idMisty1, "misty1.txt", "", 4, &ExpectWipeLeavesNothingOfTheKey<TCF_misty1>},
    {idRC2, "rc2.txt", "", 8, &ExpectWipeLeavesNothingOfTheKey<TCF_rc2>},
    {idRC4, "rc4.txt", "", 8, &ExpectWipeLeavesNothingOfTheKey<TCF_rc4>},
    {idRC5, "rc5.txt", "", 8, &ExpectWipeLeavesNothingOfTheKey<TCF_rc5>},
    {idRC6, "rc6.txt", "", 8, &ExpectWipeLeavesNothingOfTheKey<TCF_rc6>},
    {idRijndael, "rijndael.txt", "", 4, &ExpectWipeLeavesNothingOfTheKey<TCF_rijndael>},
    {idTwofish, "twofish.txt", "", 4, &ExpectWipeLeavesNothingOfTheKey<TCF_twofish>},
};

void PrintTo(const Row& row, std::ostream* out) { *out << "Id " << row.id << " (" << row.kat << ")"; }

class ContractTest : public ::testing::TestWithParam<Row> {
protected:
    // Through the registry, as a library user gets it: no start-up call.
    std::unique_ptr<TCF_cipher> Create() const {
        std::unique_ptr<TCF_cipher> cipher = CreateCipherById(GetParam().id);
        EXPECT_NE(cipher, nullptr);
        return cipher;
    }
    std::vector<test::KatRecord> Records() const { return test::LoadKatSection(GetParam().kat, GetParam().section); }
    std::string Where(const test::KatRecord& record) const { return record.Where(GetParam().kat); }
};

// One Encrypt call of a stream cipher, or one block; the result in hex.
std::string EncryptOnce(TCF_cipher& cipher, const Bytes& in) {
    Bytes out(in.size());
    if (TCF_blockcipher* block = cipher.AsBlockCipher()) {
        block->EncryptBlock(in.data(), out.data());
    } else {
        cipher.Encrypt(in.data(), out.data(), static_cast<int32_t>(in.size()));
    }
    return test::ToHex(out);
}

TEST_P(ContractTest, KnownAnswersEncryptAndDecryptInPlaceOrNot) {
    auto cipher = Create();
    ASSERT_NE(cipher, nullptr);
    TCF_blockcipher* block = cipher->AsBlockCipher();
    for (const test::KatRecord& record : Records()) {
        SCOPED_TRACE(Where(record));
        const Bytes key = test::Hex(record.Get("key"));
        const Bytes pt = test::Hex(record.Get("pt")), ct = test::Hex(record.Get("ct"));
        const int32_t bits = std::stoi(record.Get("bits"));
        ASSERT_GE(key.size(), static_cast<std::size_t>(bits / 8));
        ASSERT_EQ(ct.size(), pt.size());
        if (block != nullptr) {
            ASSERT_EQ(pt.size(), static_cast<std::size_t>(block->BlockBytes()));
        }
        cipher->Init(key.data(), bits, nullptr);
        EXPECT_EQ(EncryptOnce(*cipher, pt), test::ToHex(ct)) << "encrypt";
        Bytes buffer = ct;
        if (block != nullptr) {
            block->DecryptBlock(buffer.data(), buffer.data());
            EXPECT_EQ(test::ToHex(buffer), test::ToHex(pt)) << "decrypt in place";
            block->EncryptBlock(buffer.data(), buffer.data());
            EXPECT_EQ(test::ToHex(buffer), test::ToHex(ct)) << "encrypt in place";
            Bytes out(pt.size());
            block->DecryptBlock(ct.data(), out.data());
            EXPECT_EQ(test::ToHex(out), test::ToHex(pt)) << "decrypt";
        } else {
            cipher->Reset();
            cipher->Decrypt(buffer.data(), buffer.data(), static_cast<int32_t>(buffer.size()));
            EXPECT_EQ(test::ToHex(buffer), test::ToHex(pt)) << "decrypt in place";
        }
    }
}

TEST_P(ContractTest, SelfTestPassesThroughTheInstanceAndTheRecord) {
    auto cipher = Create();
    ASSERT_NE(cipher, nullptr);
    EXPECT_TRUE(cipher->SelfTest());
    EXPECT_FALSE(cipher->Initialized()) << "the self-test keyed the instance it was asked through";
    EXPECT_TRUE(cipher->ClassRef().SelfTest());
    EXPECT_EQ(cipher->ClassRef().Id, GetParam().id);
    EXPECT_EQ(cipher->AsBlockCipher() != nullptr, cipher->ClassRef().IsBlockCipher());
}

TEST_P(ContractTest, RefusedSizesLeaveTheInstanceUnkeyed) {
    auto cipher = Create();
    ASSERT_NE(cipher, nullptr);
    const int32_t max = cipher->MaxKeySize();
    std::vector<int32_t> refused = {0, -8, -4, 2, 6, max + 4, max + 8, max * 2};
    for (int32_t size = 4; size < GetParam().smallest; size += 4) refused.push_back(size);
    test::ExpectRefusedSizes(*cipher, refused);
    const Bytes key(static_cast<std::size_t>(max / 8), 0x11);
    for (int32_t size : {GetParam().smallest, max}) {
        cipher->Init(key.data(), size, nullptr);
        EXPECT_TRUE(cipher->Initialized()) << size;
    }
}

// One instance takes every record in turn, a key shorter than the largest followed by 0xFF bytes up to it:
// neither the junk nor the previous record's key may change an answer.
TEST_P(ContractTest, BytesPastTheKeyAndEarlierKeysAreIgnored) {
    auto cipher = Create();
    ASSERT_NE(cipher, nullptr);
    const auto largest = static_cast<std::size_t>((cipher->MaxKeySize() + 7) / 8);
    for (const test::KatRecord& record : Records()) {
        const int32_t bits = std::stoi(record.Get("bits"));
        SCOPED_TRACE(Where(record));
        Bytes key = test::Hex(record.Get("key"));
        key.resize(static_cast<std::size_t>(bits / 8));
        key.resize(largest, 0xFF);
        cipher->Init(key.data(), bits, nullptr);
        EXPECT_EQ(EncryptOnce(*cipher, test::Hex(record.Get("pt"))), record.Get("ct"));
    }
}

// The passphrase records: E(zero block) under the key the passphrase gives, as a record with E(0) states it,
// or as the answer for a zero block under SHA-1("abc") cut to the passphrase key size.
TEST_P(ContractTest, VectorRuleFromThePassphraseRecords) {
    auto cipher = Create();
    ASSERT_NE(cipher, nullptr);
    TCF_blockcipher* block = cipher->AsBlockCipher();
    if (block == nullptr) GTEST_SKIP() << "a stream cipher has no vector";
    const std::string sha1_abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
    const int32_t passphrase_bits = std::min(cipher->MaxKeySize(), 160);
    const std::string abc_key = sha1_abc.substr(0, static_cast<std::size_t>(passphrase_bits / 4));
    const std::string zero_block(2 * static_cast<std::size_t>(block->BlockBytes()), '0');
    int checked = 0;
    for (const test::KatRecord& record : test::LoadKat(GetParam().kat)) {
        if (record.section != GetParam().section) continue;
        SCOPED_TRACE(Where(record));
        if (record.Has("E(0)") && record.Has("passphrase")) {
            const int32_t bits = record.Has("bits") ? std::stoi(record.Get("bits")) : passphrase_bits;
            test::ExpectVectorRule(*block, record.Get("key"), bits, record.Get("E(0)"), test::PassphraseBytes(record));
            ++checked;
        } else if (record.Has("ct") && record.Get("pt") == zero_block && record.Get("key") == abc_key &&
                   std::stoi(record.Get("bits")) == passphrase_bits) {
            test::ExpectVectorRule(*block, abc_key, passphrase_bits, record.Get("ct"), "abc");
            ++checked;
        }
    }
    EXPECT_GT(checked, 0) << "no passphrase record";
}

TEST_P(ContractTest, UnkeyedAndWipedInstancesRefuseEveryCall) {
    auto cipher = Create();
    ASSERT_NE(cipher, nullptr);
    if (TCF_blockcipher* block = cipher->AsBlockCipher()) {
        test::ExpectUnkeyedCallsRefused(*block);  // new
        test::ExpectWipeUnkeys(*block);
    } else {
        for (int pass = 0; pass < 2; ++pass) {
            uint8_t byte = 0x5A;
            try {
                cipher->Encrypt(&byte, &byte, 1);
                ADD_FAILURE() << "ran unkeyed";
            } catch (const ECF_blockcipher&) {
                ADD_FAILURE() << "the stream cipher raises the cipher class, not the block-cipher class";
            } catch (const ECF_cipher& e) {
                EXPECT_STREQ(e.what(), "Cipher not initialized");
            }
            EXPECT_THROW(cipher->Decrypt(&byte, &byte, 1), ECF_cipher);
            EXPECT_EQ(byte, 0x5A);
            const Bytes key(static_cast<std::size_t>(cipher->MaxKeySize() / 8), 0x42);
            cipher->Init(key.data(), cipher->MaxKeySize(), nullptr);
            cipher->Wipe();
            EXPECT_FALSE(cipher->Initialized());
        }
    }
    // A wiped instance keys again like a new one.
    const test::KatRecord first = Records().front();
    const Bytes key = test::Hex(first.Get("key"));
    cipher->Init(key.data(), std::stoi(first.Get("bits")), nullptr);
    EXPECT_EQ(EncryptOnce(*cipher, test::Hex(first.Get("pt"))), first.Get("ct"));
}

TEST_P(ContractTest, WipeLeavesNothingOfTheKeyInTheObject) { GetParam().wipe_check(); }

// Round counts and schedules change with the key size, and so may a lane kernel's code path: the multi-block
// functions are held against single blocks at every size the known-answer file keys the class with.
TEST_P(ContractTest, MultiBlockPathsEqualSingleBlocksAtEveryKeySize) {
    if (!CreateCipherById(GetParam().id)->ClassRef().IsBlockCipher()) GTEST_SKIP() << "a stream cipher";
    std::set<int32_t> sizes;
    for (const test::KatRecord& record : Records()) {
        const int32_t bits = std::stoi(record.Get("bits"));
        if (!sizes.insert(bits).second) continue;
        SCOPED_TRACE(::testing::Message() << Where(record) << ", " << bits << " bits");
        auto bulk = test::CreateBlockCipher(GetParam().id);
        auto single = test::CreateBlockCipher(GetParam().id);
        ASSERT_TRUE(bulk && single);
        const Bytes key = test::Hex(record.Get("key"));
        bulk->Init(key.data(), bits, nullptr);
        single->Init(key.data(), bits, nullptr);
        test::ExpectBulkEqualsSingleBlocks(*bulk, *single);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryId, ContractTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                             std::string name;
                             for (char c : CreateCipherById(row.param.id)->Algorithm()) {
                                 if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
                             }
                             return name;
                         });

// Every registered cipher class has a row, and no row names an Id without a class.
TEST(ContractTableTest, HasARowForEveryRegisteredClass) {
    std::set<int32_t> rows, registered;
    for (const Row& row : kRows) rows.insert(row.id);
    for (const TCF_cipherinfo* entry = CipherRegistryHead(); entry != nullptr; entry = entry->Next)
        registered.insert(entry->Id);
    EXPECT_EQ(rows, registered);
}

}  // namespace
}  // namespace vorrel
