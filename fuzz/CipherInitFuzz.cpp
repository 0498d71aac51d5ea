// Init with an arbitrary key size (bits, signed) and key bytes for every registered class, then block and
// bulk calls and Wipe. Key, vector and block buffers are allocated to their exact size, so AddressSanitizer
// sees a schedule that reads past Size div 8 key bytes or a block call that overruns its block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ciphers/DESBitslice.h"
#include "ciphers/Rijndael.h"
#include "framework/AlgorithmIds.h"
#include "framework/Registry.h"
#include "framework/Sha1.h"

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

// With flag 4: a run long enough for every multi-block path (lanes, the AES instructions, DES bit-sliced
// in batches of 512 with a partial one after) against one block at a time.
void CheckLongRun(TCF_blockcipher& cipher, std::span<const uint8_t> source) {
    const auto n = static_cast<std::size_t>(cipher.BlockBytes());
    const std::size_t blocks = 4800 / n;
    const auto plain = Exact(source, blocks * n, 5);
    const auto bulk = Exact({}, blocks * n, 0);
    const auto single = Exact({}, blocks * n, 0);
    cipher.EncryptBlocks(plain.get(), bulk.get(), blocks);
    for (std::size_t i = 0; i < blocks; ++i) cipher.EncryptBlock(plain.get() + i * n, single.get() + i * n);
    Require(Equal(bulk.get(), single.get(), blocks * n), "EncryptBlocks equals EncryptBlock per block");
    cipher.DecryptBlocks(bulk.get(), bulk.get(), blocks);
    Require(Equal(bulk.get(), plain.get(), blocks * n), "DecryptBlocks in place inverts EncryptBlocks");
}

// With flag 8: each instruction-set path the CPU has against the portable one on the same long run, in the
// block functions and in both bulk decryptions: Rijndael's AES paths against its tables, DES and Triple DES
// bit-sliced against theirs.
void CheckPathsAgree(const TCF_cipherinfo& entry, TCF_blockcipher& cipher, const uint8_t* key, int32_t size,
                     std::span<const uint8_t> source) {
    const auto n = static_cast<std::size_t>(cipher.BlockBytes());
    const std::size_t blocks = 4800 / n;
    const auto plain = Exact(source, blocks * n, 9);
    const auto want = Exact({}, blocks * n, 0);
    const auto got = Exact({}, blocks * n, 0);
    // Every step on `on`, then on the portable `off`, from the same start.
    auto compare = [&](TCF_blockcipher& on, TCF_blockcipher& off, auto&& select) {
        for (int step = 0; step < 4; ++step) {
            auto run = [&](TCF_blockcipher& c, uint8_t* out) {
                std::copy_n(plain.get(), blocks * n, out);
                if (step == 0) c.EncryptBlocks(out, out, blocks);
                if (step == 1) c.DecryptBlocks(out, out, blocks);
                if (step >= 2) {
                    c.CipherMode = step == 2 ? cmCBC : cmCFBblock;
                    c.Reset();
                    c.Decrypt(out, out, static_cast<int32_t>(blocks * n));
                }
            };
            select(true);
            run(on, got.get());
            select(false);
            run(off, want.get());
            Require(Equal(got.get(), want.get(), blocks * n), "an instruction-set path equals the portable one");
        }
        select(true);
    };
    if (entry.Id == idRijndael) {
        auto& aes = dynamic_cast<TCF_rijndael&>(cipher);
        std::unique_ptr<TCF_cipher> table_owner(entry.ClassRef->Create(nullptr));
        auto& table = dynamic_cast<TCF_rijndael&>(*table_owner);
        Require(table.UsePathForTesting(RijndaelPath::kTable), "the table path is always there");
        table.Init(key, size, nullptr);
        aes.Init(key, size, nullptr);
        const RijndaelPath fastest = aes.Path();
        for (RijndaelPath path : {RijndaelPath::kAesNi, RijndaelPath::kVaes, RijndaelPath::kVaes512}) {
            if (!aes.UsePathForTesting(path)) continue;
            compare(aes, table, [](bool) {});
        }
        Require(aes.UsePathForTesting(fastest), "back to the fastest path");
    } else if ((entry.Id == idDES || entry.Id == id3DES) && detail::des_bitslice::Supported()) {
        compare(cipher, cipher, [](bool on) { detail::des_bitslice::EnableForTesting(on); });
    }
}

// With flag 8: SHA-1 of the input on every path the CPU has.
void CheckSha1Paths(std::span<const uint8_t> source) {
    uint8_t want[20], got[20];
    for (Sha1Path path : {Sha1Path::kPortable, Sha1Path::kShaNi}) {
        TCF_sha1 hash;
        if (!hash.UsePathForTesting(path)) continue;
        hash.Init();
        hash.Update(source.data(), static_cast<int32_t>(source.size()));
        hash.Final(path == Sha1Path::kPortable ? want : got);
        if (path != Sha1Path::kPortable) Require(Equal(got, want, 20), "SHA-1 paths give the same digest");
    }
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
    if (block != nullptr && (flags & 4) != 0) CheckLongRun(*block, source);
    if (block != nullptr && (flags & 8) != 0) CheckPathsAgree(entry, *block, key.get(), size, source);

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
    if ((flags & 8) != 0) CheckSha1Paths(cursor.Rest());
    for (const TCF_cipherinfo* entry = CipherRegistryHead(); entry != nullptr; entry = entry->Next)
        CheckClass(*entry, key_size, flags, cursor.Rest());
    return 0;
}
