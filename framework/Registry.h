// The process-wide catalogue of algorithm classes, filled once on first use and read-only afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "framework/BlockCipher.h"
#include "framework/Hash.h"

namespace vorrel {

struct TCF_hashclass {
    int32_t (*GetId)() noexcept;
    std::string (*GetAlgorithm)();
    int32_t (*GetHashSize)() noexcept;
    bool (*SelfTest)();
    TCF_hash* (*Create)(TComponent* owner);
};

/// Construct, then Wipe: the one place the most derived Wipe can run after creation.
template <typename T>
T* CreateComponent(TComponent* owner) {
    auto instance = std::make_unique<T>(owner);
    instance->Wipe();
    return instance.release();
}
template <typename T>
std::unique_ptr<T> CreateInstance() {
    return std::unique_ptr<T>(CreateComponent<T>(nullptr));
}

/// Encrypts and decrypts the class's known answers on a new instance; false on a mismatch or any failure.
[[nodiscard]] bool RunKnownAnswers(const TCF_cipherclass& class_ref) noexcept;

namespace detail {
template <typename T>
consteval TCF_cipherclass MakeCipherClass(int32_t id, std::string_view algorithm, int32_t max_key_size,
                                          int32_t block_size, std::span<const TCF_knownanswer> known_answers) noexcept {
    return {id,
            algorithm,
            max_key_size,
            block_size,
            known_answers,
            [] { return RunKnownAnswers(T::Class); },
            [](TComponent* owner) -> TCF_cipher* { return CreateComponent<T>(owner); }};
}
}  // namespace detail

/// The one record of a block-cipher class T, for its static member Class; BlockSize in bits.
template <typename T>
consteval TCF_cipherclass CipherClassOf(int32_t id, std::string_view algorithm, int32_t max_key_size,
                                        int32_t block_size, std::span<const TCF_knownanswer> known_answers) noexcept {
    static_assert(std::is_base_of_v<TCF_blockcipher, T>, "a stream cipher's record has no block size");
    return detail::MakeCipherClass<T>(id, algorithm, max_key_size, block_size, known_answers);
}
/// The record of a stream-cipher class T.
template <typename T>
consteval TCF_cipherclass CipherClassOf(int32_t id, std::string_view algorithm, int32_t max_key_size,
                                        std::span<const TCF_knownanswer> known_answers) noexcept {
    static_assert(!std::is_base_of_v<TCF_blockcipher, T>, "a block cipher's record needs its block size");
    return detail::MakeCipherClass<T>(id, algorithm, max_key_size, 0, known_answers);
}

template <typename T>
const TCF_hashclass& HashClassOf() {
    static constexpr TCF_hashclass kClass{[]() noexcept { return T::GetId(); }, [] { return T::GetAlgorithm(); },
                                          []() noexcept { return T::GetHashSize(); }, [] { return T::SelfTest(); },
                                          [](TComponent* owner) -> TCF_hash* { return CreateComponent<T>(owner); }};
    return kClass;
}

struct TCF_cipherinfo {
    TCF_cipherinfo* Next;
    std::string Name;  // Algorithm in lower case
    int32_t Id;
    const TCF_cipherclass* ClassRef;
    bool IsBlockCipher;
};

struct TCF_hashinfo {
    TCF_hashinfo* Next;
    std::string Name;
    int32_t Id;
    const TCF_hashclass* ClassRef;
};

/// The built-in cipher classes in registration order; defined with the algorithms (ciphers/Algorithms.cpp).
[[nodiscard]] std::span<const TCF_cipherclass* const> BuiltInCipherClasses() noexcept;

// The registry starts itself on first use (thread-safe, once): SHA-1, then the built-in classes in order.
// The explicit calls below are for single-threaded start-up and shutdown: no other thread may use the
// registry meanwhile.

/// Adds a class; IsBlockCipher comes from its record, which its type fixed.
void RegisterCipher(const TCF_cipherclass& class_ref);
void RegisterHash(const TCF_hashclass& class_ref);
/// Releases every entry of both lists; they stay empty until an explicit start-up.
void ClearRegistry() noexcept;
/// Empties both lists and registers SHA-1, before any cipher registers.
void StartUpFramework();

/// Newest entry first.
[[nodiscard]] const TCF_cipherinfo* CipherRegistryHead();
[[nodiscard]] const TCF_hashinfo* HashRegistryHead();

/// A new, unkeyed instance owned by the caller, or null when no class has the Id.
[[nodiscard]] std::unique_ptr<TCF_cipher> CreateCipherById(int32_t id);
/// The same, owned by owner (released with it unless deleted earlier); null when no class has the Id.
[[nodiscard]] TCF_cipher* CreateCipherById(int32_t id, TComponent& owner);

}  // namespace vorrel
