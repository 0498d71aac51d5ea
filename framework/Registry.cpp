#include "framework/Registry.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "framework/Helpers.h"
#include "framework/Sha1.h"

namespace vorrel {

namespace {

constinit TCF_cipherinfo* cipher_head = nullptr;
constinit TCF_hashinfo* hash_head = nullptr;
// Set once the lists hold what start-up put there, by the first use or an explicit call; after ClearRegistry
// too, so a cleared registry stays empty as its caller asked.
constinit std::atomic<bool> started{false};

// A function-local static: its construction is thread-safe, and some targets' std::mutex is not constexpr.
std::mutex& StartMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

void AddCipher(const TCF_cipherclass& class_ref) {
    cipher_head = new TCF_cipherinfo{cipher_head, LowerAscii(class_ref.Algorithm), class_ref.Id, &class_ref,
                                     class_ref.IsBlockCipher()};
}

void AddHash(const TCF_hashclass& class_ref) {
    hash_head = new TCF_hashinfo{hash_head, LowerAscii(class_ref.GetAlgorithm()), class_ref.GetId(), &class_ref};
}

void ClearLists() noexcept {
    while (cipher_head != nullptr) delete std::exchange(cipher_head, cipher_head->Next);
    while (hash_head != nullptr) delete std::exchange(hash_head, hash_head->Next);
}

void StartFramework() {
    ClearLists();
    AddHash(HashClassOf<TCF_sha1>());
}

// Double-checked: after the first fill, a use costs one acquire load. A fill that fails part way (out of
// memory) leaves the flag clear, and the next use starts over.
void EnsureStarted() {
    if (started.load(std::memory_order_acquire)) return;
    const std::lock_guard lock(StartMutex());
    if (started.load(std::memory_order_relaxed)) return;
    StartFramework();
    for (const TCF_cipherclass* class_ref : BuiltInCipherClasses()) AddCipher(*class_ref);
    started.store(true, std::memory_order_release);
}

const TCF_cipherinfo* FindCipher(int32_t id) {
    EnsureStarted();
    for (const TCF_cipherinfo* entry = cipher_head; entry != nullptr; entry = entry->Next) {
        if (entry->Id == id) return entry;
    }
    return nullptr;
}

// Hex digits of a known answer into out; false unless text is exactly out.size() bytes of hex.
bool DecodeHex(std::string_view text, std::span<uint8_t> out) noexcept {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() != 2 * out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

// One known answer: encrypt Plain, decrypt Cipher, each compared with BytesEqual.
bool Passes(TCF_cipher& cipher, const TCF_knownanswer& answer) {
    constexpr std::size_t kMaxKey = 256, kMaxText = 64;  // up to 2048 bits; a block, or a short message
    WipedArray<uint8_t, kMaxKey> key;
    WipedArray<uint8_t, kMaxText> plain, expected, out;
    const std::size_t key_bytes = answer.Key.size() / 2, text_bytes = answer.Plain.size() / 2;
    TCF_blockcipher* block = cipher.AsBlockCipher();
    if (key_bytes > kMaxKey || key_bytes < static_cast<std::size_t>(answer.KeySize / 8) || text_bytes > kMaxText ||
        (block != nullptr && text_bytes != static_cast<std::size_t>(block->BlockBytes())) ||
        !DecodeHex(answer.Key, std::span(key.Data(), key_bytes)) ||
        !DecodeHex(answer.Plain, std::span(plain.Data(), text_bytes)) ||
        !DecodeHex(answer.Cipher, std::span(expected.Data(), text_bytes)))
        return false;
    const auto size = static_cast<int32_t>(text_bytes);
    cipher.Init(key.Data(), answer.KeySize, nullptr);
    if (block != nullptr) {
        block->EncryptBlock(plain.Data(), out.Data());
    } else {
        cipher.Encrypt(plain.Data(), out.Data(), size);
    }
    bool ok = BytesEqual(out.Data(), expected.Data(), size);
    if (block != nullptr) {
        block->DecryptBlock(expected.Data(), out.Data());
    } else {
        cipher.Reset();
        cipher.Decrypt(expected.Data(), out.Data(), size);
    }
    ok = BytesEqual(out.Data(), plain.Data(), size) && ok;
    cipher.Wipe();
    return ok;
}

}  // namespace

bool RunKnownAnswers(const TCF_cipherclass& class_ref) noexcept {
    try {
        const std::unique_ptr<TCF_cipher> cipher(class_ref.Create(nullptr));
        bool ok = !class_ref.KnownAnswers.empty();
        for (const TCF_knownanswer& answer : class_ref.KnownAnswers) ok = Passes(*cipher, answer) && ok;
        return ok;
    } catch (const std::exception&) {
        return false;  // a self-test that throws has failed as surely as one that mismatches
    }
}

void RegisterCipher(const TCF_cipherclass& class_ref) {
    EnsureStarted();
    const std::lock_guard lock(StartMutex());
    AddCipher(class_ref);
}

void RegisterHash(const TCF_hashclass& class_ref) {
    EnsureStarted();
    const std::lock_guard lock(StartMutex());
    AddHash(class_ref);
}

void ClearRegistry() noexcept {
    const std::lock_guard lock(StartMutex());
    ClearLists();
    started.store(true, std::memory_order_release);
}

void StartUpFramework() {
    const std::lock_guard lock(StartMutex());
    StartFramework();
    started.store(true, std::memory_order_release);
}

const TCF_cipherinfo* CipherRegistryHead() {
    EnsureStarted();
    return cipher_head;
}

const TCF_hashinfo* HashRegistryHead() {
    EnsureStarted();
    return hash_head;
}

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
