// The process-wide catalogue of algorithm classes, filled at start-up and read-only afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/BlockCipher.h"
#include "framework/Hash.h"

namespace vorrel {

/// A class reference: the class-level operations, usable without an instance.
struct TCF_cipherclass {
    int32_t (*GetId)() noexcept;
    std::string (*GetAlgorithm)();
    int32_t (*GetMaxKeySize)() noexcept;
    int32_t (*GetBlockSize)() noexcept;  // 0 for the stream cipher
    bool (*SelfTest)();
    TCF_cipher* (*Create)(TComponent* owner);
};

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

template <typename T>
constexpr int32_t BlockSizeOf() noexcept {
    if constexpr (std::is_base_of_v<TCF_blockcipher, T>) {
        return T::GetBlockSize();
    } else {
        return 0;
    }
}

template <typename T>
const TCF_cipherclass& ClassOf() {
    static constexpr TCF_cipherclass kClass{
        [] () noexcept { return T::GetId(); },
        [] { return T::GetAlgorithm(); },
        [] () noexcept { return T::GetMaxKeySize(); },
        [] () noexcept { return BlockSizeOf<T>(); },
        [] { return T::SelfTest(); },
        [](TComponent* owner) -> TCF_cipher* { return CreateComponent<T>(owner); }};
    return kClass;
}

template <typename T>
const TCF_hashclass& HashClassOf() {
    static constexpr TCF_hashclass kClass{
        [] () noexcept { return T::GetId(); },
        [] { return T::GetAlgorithm(); },
        [] () noexcept { return T::GetHashSize(); },
        [] { return T::SelfTest(); },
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

void RegisterCipher(const TCF_cipherclass& class_ref, bool is_block_cipher);
void RegisterHash(const TCF_hashclass& class_ref);
/// Releases every entry of both lists.
void ClearRegistry() noexcept;
/// Empties both lists and registers SHA-1, before any cipher registers.
void StartUpFramework();

/// Newest entry first.
[[nodiscard]] const TCF_cipherinfo* CipherRegistryHead() noexcept;
[[nodiscard]] const TCF_hashinfo* HashRegistryHead() noexcept;

/// A new, unkeyed instance owned by the caller, or null when no class has the Id.
[[nodiscard]] std::unique_ptr<TCF_cipher> CreateCipherById(int32_t id);
/// The same, owned by owner (released with it unless deleted earlier); null when no class has the Id.
[[nodiscard]] TCF_cipher* CreateCipherById(int32_t id, TComponent& owner);

}  // namespace vorrel
