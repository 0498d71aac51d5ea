// A library user's program: every cipher created by its Id with no start-up call (the first uses race on
// several threads), each one's self-test run through the instance, and the block-cipher members reached
// without dynamic_cast. Exits 0 when every class was created and passed.
#include <array>
#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace {

constexpr std::array<int32_t, 17> kIds = {
    vorrel::idBlowfish, vorrel::idCast128, vorrel::idCast256, vorrel::idDES,     vorrel::idGost, vorrel::idIce,
    vorrel::idMars,     vorrel::idMisty1,  vorrel::idRC2,     vorrel::idRC4,     vorrel::idRC5,  vorrel::idRC6,
    vorrel::idRijndael, vorrel::idTwofish, vorrel::idIce2,    vorrel::idThinIce, vorrel::id3DES};

// Encrypts a message under a passphrase and back; a block cipher runs in CBC with a partial last block.
bool RoundTrips(vorrel::TCF_cipher& cipher) {
    cipher.InitFromPassphrase(std::string_view("tour"));
    if (vorrel::TCF_blockcipher* block = cipher.AsBlockCipher()) block->CipherMode = vorrel::cmCBC;
    const std::string plain = "a message of a few blocks and a bit";
    std::string sealed(plain.size(), '\0'), opened(plain.size(), '\0');
    const auto size = static_cast<int32_t>(plain.size());
    cipher.Encrypt(reinterpret_cast<const uint8_t*>(plain.data()), reinterpret_cast<uint8_t*>(sealed.data()), size);
    cipher.Reset();
    cipher.Decrypt(reinterpret_cast<const uint8_t*>(sealed.data()), reinterpret_cast<uint8_t*>(opened.data()), size);
    cipher.Wipe();
    return opened == plain && sealed != plain;
}

}  // namespace

int main() {
    // First uses from several threads at once: the registry starts itself once and each sees all of it.
    std::atomic<int> created{0};
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&created] {
            for (int32_t id : kIds) created += vorrel::CreateCipherById(id) != nullptr ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) thread.join();
    bool ok = created == 8 * static_cast<int>(kIds.size());
    if (!ok) std::cout << "only " << created << " of " << 8 * kIds.size() << " creations succeeded\n";

    int passed = 0;
    for (int32_t id : kIds) {
        const std::unique_ptr<vorrel::TCF_cipher> cipher = vorrel::CreateCipherById(id);
        if (!cipher) {
            std::cout << "Id " << id << ": no class\n";
            ok = false;
            continue;
        }
        const vorrel::TCF_blockcipher* block = cipher->AsBlockCipher();
        const bool self_test = cipher->SelfTest();
        const bool round_trip = RoundTrips(*cipher);
        std::cout << cipher->Id() << " " << cipher->Algorithm() << ": key " << cipher->MaxKeySize() << " bits, "
                  << (block != nullptr ? "block " + std::to_string(block->BlockSize()) + " bits" : "stream cipher")
                  << ", self-test " << (self_test ? "ok" : "FAILED") << ", round trip "
                  << (round_trip ? "ok" : "FAILED") << "\n";
        if (self_test && round_trip) ++passed;
    }
    if (vorrel::CreateCipherById(vorrel::idIdea) != nullptr) {
        std::cout << "Id 12 created a class\n";
        ok = false;
    }
    std::cout << passed << " of " << kIds.size() << " ciphers passed\n";
    return ok && passed == static_cast<int>(kIds.size()) ? 0 : 1;
}
