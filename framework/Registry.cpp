#include "framework/Registry.h"

#include <utility>

#include "framework/Sha1.h"

namespace vorrel {

namespace {

constinit TCF_cipherinfo* cipher_head = nullptr;
constinit TCF_hashinfo* hash_head = nullptr;

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

const TCF_cipherinfo* FindCipher(int32_t id) noexcept {
    for (const TCF_cipherinfo* entry = cipher_head; entry != nullptr; entry = entry->Next) {
        if (entry->Id == id) return entry;
    }
    return nullptr;
}

}  // namespace

void RegisterCipher(const TCF_cipherclass& class_ref, bool is_block_cipher) {
    cipher_head = new TCF_cipherinfo{cipher_head, LowerAscii(class_ref.GetAlgorithm()), class_ref.GetId(),
                                     &class_ref, is_block_cipher};
}

void RegisterHash(const TCF_hashclass& class_ref) {
    hash_head = new TCF_hashinfo{hash_head, LowerAscii(class_ref.GetAlgorithm()), class_ref.GetId(), &class_ref};
}

void ClearRegistry() noexcept {
    while (cipher_head != nullptr) delete std::exchange(cipher_head, cipher_head->Next);
    while (hash_head != nullptr) delete std::exchange(hash_head, hash_head->Next);
}

void StartUpFramework() {
    ClearRegistry();
    RegisterHash(HashClassOf<TCF_sha1>());
}

const TCF_cipherinfo* CipherRegistryHead() noexcept { return cipher_head; }
const TCF_hashinfo* HashRegistryHead() noexcept { return hash_head; }

std::unique_ptr<TCF_cipher> CreateCipherById(int32_t id) {
    const TCF_cipherinfo* entry = FindCipher(id);
    if (entry == nullptr) return nullptr;
    return std::unique_ptr<TCF_cipher>(entry->ClassRef->Create(nullptr));
}

TCF_cipher* CreateCipherById(int32_t id, TComponent& owner) {
    const TCF_cipherinfo* entry = FindCipher(id);
    return entry == nullptr ? nullptr : entry->ClassRef->Create(&owner);
}

}  // namespace vorrel
