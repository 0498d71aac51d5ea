// Every registered cipher, one core: EncryptBlock one block per call, and Decrypt in block CFB and CBC
// over 8192-byte calls (DecryptStream's piece). RC4 has no modes: its Decrypt is timed alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "ciphers/DES.h"
#include "ciphers/DESBitslice.h"
#include "ciphers/Rijndael.h"
#include "framework/AlgorithmIds.h"
#include "framework/Registry.h"
#include "framework/Sha1.h"

namespace {

using namespace vorrel;

constexpr std::size_t kCall = 8192;
constexpr std::size_t kHashCall = std::size_t{1} << 20;

// The result is used without a null check, so id must belong to a registered cipher; main takes
// its ids from the registry itself.
std::unique_ptr<TCF_cipher> Keyed(int32_t id) {
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    cipher->InitFromPassphrase(std::string_view("benchmark passphrase"));  // the command's keying
    return cipher;
}

void EncryptBlock(benchmark::State& state, int32_t id) {
    std::unique_ptr<TCF_cipher> cipher = Keyed(id);
    // A reference cast throws std::bad_cast for a stream cipher, so main registers this function
    // only for entries marked as block ciphers.
    auto& block = dynamic_cast<TCF_blockcipher&>(*cipher);
    std::vector<uint8_t> buffer(static_cast<std::size_t>(block.BlockBytes()), 0x5A);
    for (auto _ : state) {
        // Each output is the next input, so a call has to wait for the one before it; the figure
        // is the latency of single blocks, not overlapped throughput.
        block.EncryptBlock(buffer.data(), buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * block.BlockBytes());
}

// DES and Triple DES through the tables only, for comparison with their default (bit-sliced) path.
void DecryptTable(benchmark::State& state, int32_t id, TCF_ciphermode mode);

// Decrypt (or Encrypt) over 8192-byte calls, on the given Rijndael path or the instance's own.
void Bulk(benchmark::State& state, int32_t id, TCF_ciphermode mode, std::optional<RijndaelPath> path, bool encrypt) {
    std::unique_ptr<TCF_cipher> cipher = Keyed(id);
    if (auto* block = dynamic_cast<TCF_blockcipher*>(cipher.get())) block->CipherMode = mode;
    if (auto* aes = dynamic_cast<TCF_rijndael*>(cipher.get()); aes != nullptr && path) {
        if (!aes->UsePathForTesting(*path)) {
            state.SkipWithError("the CPU lacks this path");
            return;
        }
    }
    std::vector<uint8_t> buffer(kCall, 0xA5);
    for (auto _ : state) {
        if (encrypt) {
            cipher->Encrypt(buffer.data(), buffer.data(), static_cast<int32_t>(kCall));
        } else {
            cipher->Decrypt(buffer.data(), buffer.data(), static_cast<int32_t>(kCall));
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCall));
}

void Decrypt(benchmark::State& state, int32_t id, TCF_ciphermode mode, RijndaelPath path) {
    Bulk(state, id, mode, path, false);
}

// What vorrel-encrypt's one encrypting thread can do at most: block CFB (sequential) on the fastest path.
void Encrypt(benchmark::State& state, int32_t id) { Bulk(state, id, cmCFBblock, std::nullopt, true); }

void DecryptTable(benchmark::State& state, int32_t id, TCF_ciphermode mode) {
    detail::des_bitslice::EnableForTesting(false);
    Decrypt(state, id, mode, RijndaelPath::kTable);
    detail::des_bitslice::EnableForTesting(true);
}

// SHA-1 over long inputs in 1 MiB Update calls, on the given path.
void Sha1Update(benchmark::State& state, Sha1Path path) {
    TCF_sha1 hash;
    if (!hash.UsePathForTesting(path)) {
        state.SkipWithError("the CPU lacks this path");
        return;
    }
    std::vector<uint8_t> buffer(kHashCall, 0x3C);
    hash.Init();
    for (auto _ : state) {
        hash.Update(buffer.data(), static_cast<int32_t>(kHashCall));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kHashCall));
}

// One short passphrase keyed as identification and recovery do it: SHA-1 of it, Init, the vector.
void PassphraseKey(benchmark::State& state, int32_t id) {
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    std::string passphrase = "correct horse 0000";
    std::size_t n = 0;
    for (auto _ : state) {
        passphrase[passphrase.size() - 1] = static_cast<char>('0' + (n++ % 10));
        cipher->InitFromPassphrase(std::string_view(passphrase));
        benchmark::DoNotOptimize(cipher.get());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    AlgorithmsScope algorithms;
    std::vector<const TCF_cipherinfo*> infos;
    for (const TCF_cipherinfo* info = CipherRegistryHead(); info != nullptr; info = info->Next) infos.push_back(info);
    for (auto it = infos.rbegin(); it != infos.rend(); ++it) {  // registration order
        const TCF_cipherinfo& info = **it;
        const int32_t id = info.Id;
        std::string name = info.Name;  // the command's option without its slash ("thin ice" is /thinice)
        std::erase(name, ' ');
        benchmark::RegisterBenchmark((name + "/passphrase-key").c_str(), PassphraseKey, id);
        benchmark::RegisterBenchmark((name + "/encrypt").c_str(), Encrypt, id);
        if (!info.IsBlockCipher) {
            benchmark::RegisterBenchmark((name + "/decrypt").c_str(), Decrypt, id, cmCFBblock, RijndaelPath::kTable);
            continue;
        }
        benchmark::RegisterBenchmark((name + "/encryptblock").c_str(), EncryptBlock, id);
        const bool aes = id == TCF_rijndael::Class.Id;
        for (RijndaelPath path :
             {RijndaelPath::kTable, RijndaelPath::kAesNi, RijndaelPath::kVaes, RijndaelPath::kVaes512}) {
            if (!aes && path != RijndaelPath::kTable) continue;
            const std::string suffix = !aes                           ? ""
                                       : path == RijndaelPath::kTable ? "/table"
                                       : path == RijndaelPath::kAesNi ? "/aesni"
                                       : path == RijndaelPath::kVaes  ? "/vaes"
                                                                      : "/vaes512";
            benchmark::RegisterBenchmark((name + "/cfb" + suffix).c_str(), Decrypt, id, cmCFBblock, path);
            benchmark::RegisterBenchmark((name + "/cbc" + suffix).c_str(), Decrypt, id, cmCBC, path);
        }
        if ((id == idDES || id == id3DES) && detail::des_bitslice::Supported()) {
            benchmark::RegisterBenchmark((name + "/cfb/table").c_str(), DecryptTable, id, cmCFBblock);
            benchmark::RegisterBenchmark((name + "/cbc/table").c_str(), DecryptTable, id, cmCBC);
        }
    }
    benchmark::RegisterBenchmark("sha1/update", Sha1Update, Sha1FastestPath());
    benchmark::RegisterBenchmark("sha1/update/portable", Sha1Update, Sha1Path::kPortable);
    benchmark::RegisterBenchmark("sha1/update/shani", Sha1Update, Sha1Path::kShaNi);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
