// Init with an arbitrary key size (bits, signed) and key bytes for every registered class, then block and
// bulk calls and Wipe. Key, vector and block buffers are allocated to their exact size, so AddressSanitizer
// sees a schedule that reads past Size div 8 key bytes or a block call that overruns its block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/AlgorithmIds.h"
#include "framework/Registry.h"
#include "FuzzSupport.h"

namespace vorrel::fuzz {
namespace {

std::unique_ptr<uint8_t[]> Exact(std::span<const uint8_t> source, std::size_t n, std::size_t offset) {
    auto bytes = std::make_unique<uint8_t[]>(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = source.empty() ? 0 : source[(offset + i) % source.size()];
    return bytes;
}

bool Equal(const uint8_t* a, const uint8_t* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

template <typename Call>
bool RaisesNotInitialized(Call call) {
    try {
        call();
    } catch (const ECF_cipher& e) {
        return std::string(e.what()) == kCipherNotInitialized;
    }
    return false;
}

void CheckBlockCalls(TCF_blockcipher& cipher, std::span<const uint8_t> source, const uint8_t* given_vector) {
    const auto n = static_cast<std::size_t>(cipher.BlockBytes());
    const auto zero = Exact({}, n, 0);
    const auto vector_rule = Exact({}, n, 0);
    cipher.EncryptBlock(zero.get(), vector_rule.get());
    Require(Equal(cipher.InitVector(), given_vector != nullptr ? given_vector : vector_rule.get(), n),
            "InitVector is the given vector or E(zero block)");
    Require(Equal(cipher.ChainBlock(), cipher.InitVector(), n), "Init ends with Reset");

    const auto in = Exact(source, n, 3);
    const auto out = Exact({}, n, 0);
    const auto back = Exact({}, n, 0);
    cipher.EncryptBlock(in.get(), out.get());
    cipher.DecryptBlock(out.get(), back.get());
    Require(Equal(back.get(), in.get(), n), "DecryptBlock inverts EncryptBlock");
    std::copy_n(in.get(), n, back.get());
    cipher.EncryptBlock(back.get(), back.get());
    Require(Equal(back.get(), out.get(), n), "EncryptBlock in place equals separate buffers");
}

// Every mode (and an unknown value) undoes itself from the same start, for any message length.
void CheckBulkCalls(TCF_cipher& cipher, std::span<const uint8_t> source, uint8_t mode_seed) {
    const std::size_t length = std::min<std::size_t>(source.size(), 64);
    const auto plain = Exact(source, length, 0);
    const auto sealed = Exact({}, length, 0);
    const auto opened = Exact({}, length, 0);
    TCF_blockcipher* block = cipher.AsBlockCipher();
    for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}, mode_seed}) {
        if (block != nullptr) block->CipherMode = static_cast<TCF_ciphermode>(mode);
        cipher.Reset();
        cipher.Encrypt(plain.get(), sealed.get(), static_cast<int32_t>(length));
        cipher.Reset();
        std::copy_n(sealed.get(), length, opened.get());
        cipher.Decrypt(opened.get(), opened.get(), static_cast<int32_t>(length));
        if (mode <= 3 || block == nullptr) Require(Equal(opened.get(), plain.get(), length), "Decrypt undoes Encrypt");
        if (block == nullptr) break;
    }
    if (block != nullptr) block->CipherMode = cmCBC;  // an unknown mode would make the wiped calls no-ops
}

void CheckClass(const TCF_cipherinfo& entry, int32_t size, uint8_t flags, std::span<const uint8_t> source) {
    std::unique_ptr<TCF_cipher> cipher(entry.ClassRef->Create(nullptr));
    TCF_blockcipher* block = cipher->AsBlockCipher();
    const auto block_bytes = block != nullptr ? static_cast<std::size_t>(block->BlockBytes()) : 0;
    const auto scratch = Exact(source, std::max<std::size_t>(block_bytes, 1), 0);
    if (block != nullptr) {
        Require(RaisesNotInitialized([&] { block->EncryptBlock(scratch.get(), scratch.get()); }), "unkeyed block");
    }
    Require(RaisesNotInitialized([&] { cipher->Encrypt(scratch.get(), scratch.get(), 1); }), "unkeyed Encrypt");

    if ((flags & 2) != 0) {  // keyed first, so Init must also rekey a keyed instance
        const auto first_key = Exact(source, 4, 1);
        cipher->Init(first_key.get(), 32, nullptr);
    }
    const std::size_t key_bytes = size > 0 ? static_cast<std::size_t>(size / 8) : 0;
    const auto key = Exact(source, key_bytes, 0);  // new[0] for 0: any read is an overrun
    const auto vector = Exact(source, block_bytes, 7);
    const uint8_t* given_vector = (flags & 1) != 0 ? vector.get() : nullptr;
    const bool valid = size > 0 && size % 4 == 0 && size <= entry.ClassRef->MaxKeySize;
    // A schedule may also refuse a Size holding no whole key unit: a byte, or a word for MARS.
    const int32_t unit = entry.Id == idMars ? 32 : 8;
    try {
        cipher->Init(key.get(), size, given_vector);
        Require(valid, "Init accepts only sizes > 0, multiples of 4, at most MaxKeySize");
    } catch (const Exception& e) {
        Require(!valid || size < unit, "Init refuses no valid size");
        Require(std::string(e.ClassName()) == "Exception" && std::string(e.what()) == kInvalidKeySize,
                "a refused size raises the plain Exception \"Invalid key size\"");
        Require(!cipher->Initialized(), "a refused Init leaves the instance unkeyed");
        return;
    }
    Require(cipher->Initialized(), "Init keys the instance");
    if (block != nullptr) CheckBlockCalls(*block, source, given_vector);
    CheckBulkCalls(*cipher, source, flags);

    cipher->Wipe();
    Require(!cipher->Initialized(), "Wipe clears Initialized");
    if (block != nullptr) {
        for (const uint8_t* buffer : {block->InitVector(), block->ChainBlock(), block->TempBlock()})
            Require(std::all_of(buffer, buffer + block_bytes, [](uint8_t b) { return b == 0xFF; }), "Wipe fills 0xFF");
        Require(RaisesNotInitialized([&] { block->DecryptBlock(scratch.get(), scratch.get()); }), "wiped block");
    }
    Require(RaisesNotInitialized([&] { cipher->Decrypt(scratch.get(), scratch.get(), 1); }), "wiped Decrypt");
}

}  // namespace
}  // namespace vorrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vorrel;
    using namespace vorrel::fuzz;
    StartUpOnce();
    Cursor cursor({data, size});
    const auto key_size = static_cast<int32_t>(static_cast<int16_t>(cursor.Word()));
    const uint8_t flags = cursor.Byte();
    for (const TCF_cipherinfo* entry = CipherRegistryHead(); entry != nullptr; entry = entry->Next)
        CheckClass(*entry, key_size, flags, cursor.Rest());
    return 0;
}
