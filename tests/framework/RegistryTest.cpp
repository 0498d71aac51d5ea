#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "ciphers/Algorithms.h"
#include "ciphers/Blowfish.h"
#include "framework/Registry.h"
#include "support/Kat.h"

namespace vorrel {
namespace {

// Sizes are in bits. The rows below fill the fields by position, so a change in field order must
// be made in each row too. A block_size of 0 goes with is_block_cipher false, as in the RC4 row.
struct ExpectedClass {
    int32_t id;
    const char* name;  // lower-cased Algorithm
    const char* algorithm;
    int32_t max_key_size;
    int32_t block_size;  // 0: stream cipher
    bool is_block_cipher;
};

// The registry as a walk from the head meets it: newest registration first.
const std::vector<ExpectedClass> kExpectedRegistry = {
    {6, "twofish", "Twofish", 256, 128, true},  {9, "rijndael", "Rijndael", 256, 128, true},
    {4, "rc6", "RC6", 2048, 128, true},         {3, "rc5", "RC5", 2048, 64, true},
    {19, "rc4", "RC4", 2048, 0, false},         {1, "rc2", "RC2", 1024, 64, true},
    {11, "misty1", "Misty1", 128, 64, true},    {13, "mars", "Mars", 1248, 128, true},
    {22, "ice2", "Ice2", 128, 64, true},        {21, "thin ice", "Thin Ice", 64, 64, true},
    {20, "ice", "Ice", 64, 64, true},           {8, "gost", "Gost", 256, 64, true},
    {24, "3des", "3DES", 192, 64, true},        {23, "des", "DES", 64, 64, true},
    {15, "cast256", "Cast256", 256, 128, true}, {7, "cast128", "Cast128", 128, 64, true},
    {5, "blowfish", "Blowfish", 448, 64, true},
};

TEST(RegistryTest, WalkFromHeadMatchesTheAlgorithmTable) {
    test::RegistryFixture registry;
    std::size_t index = 0;
    for (const TCF_cipherinfo* entry = CipherRegistryHead(); entry != nullptr; entry = entry->Next, ++index) {
        ASSERT_LT(index, kExpectedRegistry.size()) << "more entries than expected";
        const ExpectedClass& want = kExpectedRegistry[index];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(entry->Id, want.id);
        EXPECT_EQ(entry->Name, want.name);
        EXPECT_EQ(entry->IsBlockCipher, want.is_block_cipher);
        EXPECT_EQ(entry->ClassRef->Id, want.id);
        EXPECT_EQ(entry->ClassRef->Algorithm, want.algorithm);
        EXPECT_EQ(entry->ClassRef->MaxKeySize, want.max_key_size);
        EXPECT_EQ(entry->ClassRef->BlockSize, want.block_size);

        std::unique_ptr<TCF_cipher> cipher = CreateCipherById(want.id);
        ASSERT_NE(cipher, nullptr);
        EXPECT_EQ(&cipher->ClassRef(), entry->ClassRef) << "the instance reads another class's record";
        EXPECT_EQ(cipher->Id(), want.id);
        EXPECT_EQ(cipher->Algorithm(), want.algorithm);
        EXPECT_EQ(cipher->MaxKeySize(), want.max_key_size);
        EXPECT_FALSE(cipher->Initialized());
        TCF_blockcipher* block = cipher->AsBlockCipher();
        EXPECT_EQ(block != nullptr, want.is_block_cipher);
        EXPECT_EQ(block != nullptr, dynamic_cast<TCF_blockcipher*>(cipher.get()) != nullptr);
        EXPECT_EQ(std::as_const(*cipher).AsBlockCipher(), block);
        if (block != nullptr) {
            EXPECT_EQ(block->BlockSize(), want.block_size);
            EXPECT_EQ(block->CipherMode, cmCBC);
        }
    }
    EXPECT_EQ(index, kExpectedRegistry.size());
}

TEST(RegistryTest, TheHashPassesItsSelfTest) {
    for (const TCF_hashinfo* entry = HashRegistryHead(); entry != nullptr; entry = entry->Next)
        EXPECT_TRUE(entry->ClassRef->SelfTest()) << entry->Name;
}

// The shared runner fails a record whose answer is wrong in either direction, or whose Init refuses the size.
TEST(RegistryTest, TheKnownAnswerRunnerFailsAWrongOrRefusedAnswer) {
    struct Case {
        const char* what;
        TCF_knownanswer answer;
    };
    // Blowfish, zero key and block: 4ef997456198dd78 (Eric Young's set).
    const Case cases[] = {
        {"right", {64, "0000000000000000", "0000000000000000", "4ef997456198dd78"}},
        {"wrong cipher text", {64, "0000000000000000", "0000000000000000", "4ef997456198dd79"}},
        {"wrong plain text", {64, "0000000000000000", "0000000000000001", "4ef997456198dd78"}},
        {"refused size", {4, "00", "0000000000000000", "4ef997456198dd78"}},
        {"short key", {64, "00000000", "0000000000000000", "4ef997456198dd78"}},
        {"not one block", {64, "0000000000000000", "00000000", "4ef99745"}},
    };
    for (const Case& c : cases) {
        TCF_cipherclass record = TCF_blowfish::Class;
        record.KnownAnswers = std::span(&c.answer, 1);
        EXPECT_EQ(RunKnownAnswers(record), std::string_view(c.what) == "right") << c.what;
    }
    TCF_cipherclass none = TCF_blowfish::Class;
    none.KnownAnswers = {};
    EXPECT_FALSE(RunKnownAnswers(none)) << "a class without answers tests nothing";
}

// A keyed byte rotation with a position mix on 8-byte blocks, with one direction broken on request (Broken 1:
// EncryptBlock, 2: DecryptBlock), for a known answer that only one direction meets.
template <int Broken>
class ToyCipher final : public TCF_blockcipher {
public:
    static constexpr TCF_cipherclass kClass{0, "toy", 64, 64, {}, nullptr, nullptr};

    ToyCipher() : TCF_blockcipher(nullptr, kClass) {}
    static TCF_cipher* Create(TComponent*) { return new ToyCipher(); }  // NOLINT(cppcoreguidelines-owning-memory)
    void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) override {
        TCF_blockcipher::Init(key, size, init_vector);
        std::copy_n(key, 8, key_);
        ApplyVectorRule(init_vector);
    }
    void EncryptBlock(const uint8_t* in, uint8_t* out) override {
        uint8_t t[8];
        for (std::size_t k = 0; k < 8; ++k) t[(k + 3) % 8] = static_cast<uint8_t>((in[k] ^ key_[k]) + k);
        if (Broken == 1) t[7] ^= 0x80;
        std::copy_n(t, 8, out);
    }
    void DecryptBlock(const uint8_t* in, uint8_t* out) override {
        uint8_t t[8];
        for (std::size_t k = 0; k < 8; ++k)
            t[k] = static_cast<uint8_t>(static_cast<uint8_t>(in[(k + 3) % 8] - k) ^ key_[k]);
        if (Broken == 2) t[7] ^= 0x80;
        std::copy_n(t, 8, out);
    }

private:
    uint8_t key_[8] = {};
};

// Both directions must meet the answer: a class whose encryption is wrong fails even though its decryption of
// the listed cipher text gives the plain text.
TEST(RegistryTest, TheKnownAnswerRunnerTestsEachDirection) {
    // Zero key and block: byte k lands at (k + 3) % 8 as k, so E gives 05 06 07 00 01 02 03 04.
    static constexpr TCF_knownanswer kAnswer[] = {{64, "0000000000000000", "0000000000000000", "0506070001020304"}};
    const auto record = [](TCF_cipher* (*create)(TComponent*)) {
        return TCF_cipherclass{97, "toy", 64, 64, kAnswer, nullptr, create};
    };
    EXPECT_TRUE(RunKnownAnswers(record(&ToyCipher<0>::Create)));
    EXPECT_FALSE(RunKnownAnswers(record(&ToyCipher<1>::Create))) << "only decryption matches";
    EXPECT_FALSE(RunKnownAnswers(record(&ToyCipher<2>::Create))) << "only encryption matches";
}

TEST(RegistryTest, HashListHoldsSha1Only) {
    test::RegistryFixture registry;
    const TCF_hashinfo* head = HashRegistryHead();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->Id, 2);
    EXPECT_EQ(head->Name, "sha1");
    EXPECT_EQ(head->ClassRef->GetHashSize(), 160);
    EXPECT_EQ(head->Next, nullptr);
}

TEST(RegistryTest, IdsWithoutAClassCreateNothing) {
    test::RegistryFixture registry;
    // Id 2 is in use, but by the hash in the other list, so a cipher lookup must not find it. 10
    // and 12 are gaps in the table, 0 and -1 lie below its smallest Id and 25 just above its
    // largest.
    for (int32_t id : {0, 2, 12, 10, 25, -1}) EXPECT_EQ(CreateCipherById(id), nullptr) << id;
}

// Cleared, the registry stays empty rather than starting itself again, until an explicit start-up.
TEST(RegistryTest, ClearRegistryEmptiesBothListsUntilAnExplicitStartUp) {
    StartUpAlgorithms();
    StartUpAlgorithms();  // a second start-up rebuilds rather than duplicates
    std::size_t count = 0;
    for (const TCF_cipherinfo* e = CipherRegistryHead(); e != nullptr; e = e->Next) ++count;
    EXPECT_EQ(count, kExpectedRegistry.size());
    ClearRegistry();
    EXPECT_EQ(CipherRegistryHead(), nullptr);
    EXPECT_EQ(HashRegistryHead(), nullptr);
    for (const ExpectedClass& want : kExpectedRegistry) EXPECT_EQ(CreateCipherById(want.id), nullptr);
    {
        const AlgorithmsScope scope;
        EXPECT_NE(CreateCipherById(5), nullptr);
    }
    EXPECT_EQ(CreateCipherById(5), nullptr) << "the scope's end clears";
    StartUpAlgorithms();
    EXPECT_NE(CreateCipherById(5), nullptr);
}

// Lookups on many threads at once, with no lock of their own. The first use of a fresh process, racing on
// threads, is the cipher tour example's to show.
TEST(RegistryTest, ConcurrentReadersSeeTheWholeRegistry) {
    constexpr std::size_t kThreads = 8;
    std::latch start(static_cast<std::ptrdiff_t>(kThreads));
    std::vector<std::size_t> created(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (const ExpectedClass& want : kExpectedRegistry) created[t] += CreateCipherById(want.id) != nullptr;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t count : created) EXPECT_EQ(count, kExpectedRegistry.size());
}

TEST(RegistryTest, OwnedInstanceIsReleasedWithItsOwner) {
    test::RegistryFixture registry;
    auto owner = std::make_unique<TComponent>();
    // Both pointers are raw because the owner holds the instances. The same Id is used twice to
    // show that each call makes a separate object with its own place in the owner's count.
    TCF_cipher* first = CreateCipherById(5, *owner);
    TCF_cipher* second = CreateCipherById(5, *owner);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Owner(), owner.get());
    EXPECT_EQ(owner->ComponentCount(), 2U);
    delete first;  // released early: the owner forgets it
    EXPECT_EQ(owner->ComponentCount(), 1U);
    owner.reset();  // releases the second; LeakSanitizer and ASan catch a miss or a double free
}

}  // namespace
}  // namespace vorrel
