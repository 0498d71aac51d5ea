// Other crypto libraries on the same work, for the side-by-side table only: block-CFB and CBC decryption
// (and RC4) in 8192-byte in-place calls, keys of the lengths the command uses. Named "<cipher>/<mode>@<lib>".
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gcrypt.h>
#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/arctwo.h>
#include <nettle/blowfish.h>
#include <nettle/cast128.h>
#include <nettle/cbc.h>
#include <nettle/cfb.h>
#include <nettle/des.h>
#include <nettle/sha1.h>
#include <nettle/twofish.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/hash.h>
#include <botan/stream_cipher.h>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/aes.h>
#include <crypto++/arc4.h>
#include <crypto++/blowfish.h>
#include <crypto++/cast.h>
#include <crypto++/des.h>
#include <crypto++/gost.h>
#include <crypto++/mars.h>
#include <crypto++/modes.h>
#include <crypto++/rc2.h>
#include <crypto++/rc5.h>
#include <crypto++/sha.h>
#include <crypto++/twofish.h>

namespace {

// Same size as kCall in CipherBench.cpp. Change both together, or the two programs' rates no
// longer describe equal calls.
constexpr std::size_t kCall = 8192;
// The helpers read the leading key_bytes of this buffer, so 32 is the upper limit for a key length
// passed to them.
const std::vector<uint8_t> kKey(32, 0x42);
// Sixteen bytes cover the largest block used here; ciphers with 8-byte blocks read the first half.
const std::vector<uint8_t> kIv(16, 0x24);

// The timed part shared by all libraries. Key setup happens in the caller, outside the loop, and
// the same buffer is decrypted in place over and over. The std::function call is one small fixed
// cost per 8192 bytes, equal for each library.
void Loop(benchmark::State& state, const std::function<void(uint8_t*)>& call) {
    std::vector<uint8_t> buffer(kCall, 0xA5);
    for (auto _ : state) {
        call(buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCall));
}

// The closure keeps its own copy of run, because it is called from RunSpecifiedBenchmarks, long
// after the registering helper has returned. For the same reason the helpers' outer lambdas
// capture by value.
void Register(const std::string& name, std::function<void(benchmark::State&)> run) {
    benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) { run(state); });
}

// ---- OpenSSL 3 (EVP; the old ciphers are in its legacy provider)
void OpenSsl(const std::string& name, const char* evp_name, int key_bytes) {
    // Only the pointer evp_name is captured, so the text must outlive registration; main passes
    // string literals.
    Register(name + "@openssl", [evp_name, key_bytes](benchmark::State& state) {
        // The fetch returns null when no loaded provider offers the cipher, and the entry is then
        // reported as skipped.
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, evp_name, nullptr);
        if (cipher == nullptr) {
            state.SkipWithError("not in this OpenSSL");
            return;
        }
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        // Three steps in a fixed order: bind the cipher, set the key length, then load key and IV.
        // Blowfish and RC4 default to 16 bytes in EVP, so the 20-byte keys need the length set
        // before the key is read.
        EVP_DecryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_set_key_length(ctx, key_bytes);
        EVP_DecryptInit_ex2(ctx, nullptr, kKey.data(), kIv.data(), nullptr);
        // With padding on, EVP holds back the last block of a CBC decryption, and the first update
        // would return fewer than 8192 bytes.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        Loop(state, [ctx](uint8_t* b) {
            int n = 0;
            EVP_DecryptUpdate(ctx, b, &n, b, static_cast<int>(kCall));
        });
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    });
}

// ---- libgcrypt
void Gcrypt(const std::string& name, int algo, int mode, std::size_t key_bytes) {
    Register(name + "@libgcrypt", [algo, mode, key_bytes](benchmark::State& state) {
        gcry_cipher_hd_t h = nullptr;
        if (gcry_cipher_open(&h, algo, mode, 0) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        gcry_cipher_setkey(h, kKey.data(), key_bytes);
        // RC4 runs in stream mode and takes no IV. For the others the block length, 8 or 16, says
        // how much of kIv to use.
        if (mode != GCRY_CIPHER_MODE_STREAM) gcry_cipher_setiv(h, kIv.data(), gcry_cipher_get_algo_blklen(algo));
        // A null input with length 0 is libgcrypt's form for working in place on the output
        // buffer.
        Loop(state, [h](uint8_t* b) { gcry_cipher_decrypt(h, b, kCall, nullptr, 0); });
        gcry_cipher_close(h);
    });
}

// ---- Nettle: the generic CFB and CBC over a cipher's block function
template <typename Ctx>
void Nettle(const std::string& cipher, std::size_t block, std::function<void(Ctx*)> enc_key,
            std::function<void(Ctx*)> dec_key, nettle_cipher_func* enc, nettle_cipher_func* dec) {
    // CFB decryption runs the block cipher forwards, so this entry takes the encryption key setup
    // and enc, while the CBC entry below needs dec_key and dec.
    Register(cipher + "/cfb@nettle", [=](benchmark::State& state) {
        auto ctx = std::make_unique<Ctx>();
        enc_key(ctx.get());
        // Nettle writes the chaining value back into iv after each call, so each run needs a
        // writable copy of the constant kIv, cut to the block size.
        std::vector<uint8_t> iv(kIv.begin(), kIv.begin() + static_cast<std::ptrdiff_t>(block));
        Loop(state, [&](uint8_t* b) { cfb_decrypt(ctx.get(), enc, block, iv.data(), kCall, b, b); });
    });
    Register(cipher + "/cbc@nettle", [=](benchmark::State& state) {
        auto ctx = std::make_unique<Ctx>();
        dec_key(ctx.get());
        std::vector<uint8_t> iv(kIv.begin(), kIv.begin() + static_cast<std::ptrdiff_t>(block));
        Loop(state, [&](uint8_t* b) { cbc_decrypt(ctx.get(), dec, block, iv.data(), kCall, b, b); });
    });
}

// Nettle's block functions each take their own context type, while the generic modes expect a
// const void pointer. The cast removes that type from the compiler's checks, so the caller must
// pair the function with the right Ctx.
template <typename F>
nettle_cipher_func* Fn(F f) {
    return reinterpret_cast<nettle_cipher_func*>(f);
}

// ---- Botan 2: its CFB and CBC modes, and its raw multi-block decryption (ECB)
void BotanLib(const std::string& cipher, const std::string& algo, std::size_t key_bytes) {
    Register(cipher + "/cfb@botan", [=](benchmark::State& state) {
        auto mode = Botan::Cipher_Mode::create_or_throw(algo + "/CFB", Botan::DECRYPTION);
        mode->set_key(kKey.data(), key_bytes);
        // The default nonce length of these modes is the block size, at most 16 here, so the read
        // stays within kIv. Only process follows, never finish, so the message stays open and the
        // chain runs on from call to call.
        mode->start(kIv.data(), mode->default_nonce_length());
        Loop(state, [&](uint8_t* b) { mode->process(b, kCall); });
    });
    Register(cipher + "/cbc@botan", [=](benchmark::State& state) {
        auto mode = Botan::Cipher_Mode::create_or_throw(algo + "/CBC/NoPadding", Botan::DECRYPTION);
        mode->set_key(kKey.data(), key_bytes);
        mode->start(kIv.data(), mode->default_nonce_length());
        Loop(state, [&](uint8_t* b) { mode->process(b, kCall); });
    });
    Register(cipher + "/ecb@botan", [=](benchmark::State& state) {
        auto bc = Botan::BlockCipher::create_or_throw(algo);
        bc->set_key(kKey.data(), key_bytes);
        // decrypt_n counts blocks, not bytes: 8192 / 16 = 512 for AES, 8192 / 8 = 1024 for DES.
        // With no chaining this shows the bare cipher's speed beside the two modes.
        Loop(state, [&](uint8_t* b) { bc->decrypt_n(b, b, kCall / bc->block_size()); });
    });
}

// ---- Crypto++
template <typename C>
void CryptoPp(const std::string& cipher, std::size_t key_bytes, int rounds = 0) {
    auto params = [=] {
        CryptoPP::AlgorithmParameters p =
            CryptoPP::MakeParameters(CryptoPP::Name::IV(), CryptoPP::ConstByteArrayParameter(kIv.data(), C::BLOCKSIZE));
        if (rounds != 0) p(CryptoPP::Name::Rounds(), rounds);
        return p;
    };
    Register(cipher + "/cfb@cryptopp", [=](benchmark::State& state) {
        typename CryptoPP::CFB_Mode<C>::Decryption d;
        d.SetKey(kKey.data(), key_bytes, params());
        Loop(state, [&](uint8_t* b) { d.ProcessData(b, b, kCall); });
    });
    Register(cipher + "/cbc@cryptopp", [=](benchmark::State& state) {
        typename CryptoPP::CBC_Mode<C>::Decryption d;
        d.SetKey(kKey.data(), key_bytes, params());
        Loop(state, [&](uint8_t* b) { d.ProcessData(b, b, kCall); });
    });
}

// ---- SHA-1 over long inputs in 1 MiB calls, as vorrel_bench's sha1/update
constexpr std::size_t kHashCall = std::size_t{1} << 20;

void HashLoop(benchmark::State& state, const std::function<void(const uint8_t*, std::size_t)>& update) {
    std::vector<uint8_t> buffer(kHashCall, 0x3C);
    for (auto _ : state) {
        update(buffer.data(), kHashCall);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kHashCall));
}

void Sha1Peers() {
    Register("sha1/update@openssl", [](benchmark::State& state) {
        EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex2(ctx, md, nullptr);
        HashLoop(state, [ctx](const uint8_t* b, std::size_t n) { EVP_DigestUpdate(ctx, b, n); });
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    });
    Register("sha1/update@libgcrypt", [](benchmark::State& state) {
        gcry_md_hd_t h = nullptr;
        gcry_md_open(&h, GCRY_MD_SHA1, 0);
        HashLoop(state, [h](const uint8_t* b, std::size_t n) { gcry_md_write(h, b, n); });
        gcry_md_close(h);
    });
    Register("sha1/update@nettle", [](benchmark::State& state) {
        sha1_ctx ctx{};
        sha1_init(&ctx);
        HashLoop(state, [&ctx](const uint8_t* b, std::size_t n) { sha1_update(&ctx, n, b); });
    });
    Register("sha1/update@botan", [](benchmark::State& state) {
        auto h = Botan::HashFunction::create_or_throw("SHA-1");
        HashLoop(state, [&h](const uint8_t* b, std::size_t n) { h->update(b, n); });
    });
    Register("sha1/update@cryptopp", [](benchmark::State& state) {
        CryptoPP::SHA1 h;
        HashLoop(state, [&h](const uint8_t* b, std::size_t n) { h.Update(b, n); });
    });
}

}  // namespace

int main(int argc, char** argv) {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

    // Rijndael with the command's 160-bit key runs as AES-192.
    OpenSsl("rijndael/cfb", "AES-192-CFB", 24);
    OpenSsl("rijndael/cbc", "AES-192-CBC", 24);
    Gcrypt("rijndael/cfb", GCRY_CIPHER_AES192, GCRY_CIPHER_MODE_CFB, 24);
    Gcrypt("rijndael/cbc", GCRY_CIPHER_AES192, GCRY_CIPHER_MODE_CBC, 24);
    Nettle<aes192_ctx>(
        "rijndael", 16, [](aes192_ctx* c) { aes192_set_encrypt_key(c, kKey.data()); },
        [](aes192_ctx* c) { aes192_set_decrypt_key(c, kKey.data()); }, Fn(aes192_encrypt), Fn(aes192_decrypt));
    BotanLib("rijndael", "AES-192", 24);
    CryptoPp<CryptoPP::AES>("rijndael", 24);

    OpenSsl("blowfish/cfb", "BF-CFB", 20);
    OpenSsl("blowfish/cbc", "BF-CBC", 20);
    Gcrypt("blowfish/cfb", GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CFB, 20);
    Gcrypt("blowfish/cbc", GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 20);
    Nettle<blowfish_ctx>(
        "blowfish", 8, [](blowfish_ctx* c) { blowfish_set_key(c, 20, kKey.data()); },
        [](blowfish_ctx* c) { blowfish_set_key(c, 20, kKey.data()); }, Fn(blowfish_encrypt), Fn(blowfish_decrypt));
    BotanLib("blowfish", "Blowfish", 20);
    CryptoPp<CryptoPP::Blowfish>("blowfish", 20);

    OpenSsl("cast128/cfb", "CAST5-CFB", 16);
    OpenSsl("cast128/cbc", "CAST5-CBC", 16);
    Gcrypt("cast128/cfb", GCRY_CIPHER_CAST5, GCRY_CIPHER_MODE_CFB, 16);
    Gcrypt("cast128/cbc", GCRY_CIPHER_CAST5, GCRY_CIPHER_MODE_CBC, 16);
    Nettle<cast128_ctx>(
        "cast128", 8, [](cast128_ctx* c) { cast5_set_key(c, 16, kKey.data()); },
        [](cast128_ctx* c) { cast5_set_key(c, 16, kKey.data()); }, Fn(cast128_encrypt), Fn(cast128_decrypt));
    BotanLib("cast128", "CAST-128", 16);
    CryptoPp<CryptoPP::CAST128>("cast128", 16);

    Gcrypt("twofish/cfb", GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CFB, 32);  // 128 or 256 bits only
    Gcrypt("twofish/cbc", GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 32);
    Nettle<twofish_ctx>(
        "twofish", 16, [](twofish_ctx* c) { twofish_set_key(c, 20, kKey.data()); },
        [](twofish_ctx* c) { twofish_set_key(c, 20, kKey.data()); }, Fn(twofish_encrypt), Fn(twofish_decrypt));
    BotanLib("twofish", "Twofish", 24);
    CryptoPp<CryptoPP::Twofish>("twofish", 24);

    CryptoPp<CryptoPP::RC5>("rc5", 20, 12);

    OpenSsl("rc4/decrypt", "RC4", 20);
    Gcrypt("rc4/decrypt", GCRY_CIPHER_ARCFOUR, GCRY_CIPHER_MODE_STREAM, 20);
    Register("rc4/decrypt@nettle", [](benchmark::State& state) {
        arcfour_ctx ctx{};
        arcfour_set_key(&ctx, 20, kKey.data());
        Loop(state, [&](uint8_t* b) { arcfour_crypt(&ctx, kCall, b, b); });
    });
    Register("rc4/decrypt@botan", [](benchmark::State& state) {
        auto rc4 = Botan::StreamCipher::create_or_throw("RC4");
        rc4->set_key(kKey.data(), 20);
        Loop(state, [&](uint8_t* b) { rc4->cipher1(b, kCall); });
    });
    Register("rc4/decrypt@cryptopp", [](benchmark::State& state) {
        CryptoPP::Weak::ARC4 rc4(kKey.data(), 20);
        Loop(state, [&](uint8_t* b) { rc4.ProcessData(b, b, kCall); });
    });

    CryptoPp<CryptoPP::MARS>("mars", 24);  // 16 to 56 bytes in steps of 8

    OpenSsl("des/cfb", "DES-CFB", 8);
    OpenSsl("des/cbc", "DES-CBC", 8);
    Gcrypt("des/cfb", GCRY_CIPHER_DES, GCRY_CIPHER_MODE_CFB, 8);
    Gcrypt("des/cbc", GCRY_CIPHER_DES, GCRY_CIPHER_MODE_CBC, 8);
    Nettle<des_ctx>(
        "des", 8, [](des_ctx* c) { des_set_key(c, kKey.data()); }, [](des_ctx* c) { des_set_key(c, kKey.data()); },
        Fn(des_encrypt), Fn(des_decrypt));
    BotanLib("des", "DES", 8);
    CryptoPp<CryptoPP::DES>("des", 8);

    OpenSsl("3des/cfb", "DES-EDE3-CFB", 24);
    OpenSsl("3des/cbc", "DES-EDE3-CBC", 24);
    Gcrypt("3des/cfb", GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CFB, 24);
    Gcrypt("3des/cbc", GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC, 24);
    Nettle<des3_ctx>(
        "3des", 8, [](des3_ctx* c) { des3_set_key(c, kKey.data()); }, [](des3_ctx* c) { des3_set_key(c, kKey.data()); },
        Fn(des3_encrypt), Fn(des3_decrypt));
    BotanLib("3des", "TripleDES", 24);
    CryptoPp<CryptoPP::DES_EDE3>("3des", 24);

    Gcrypt("gost/cfb", GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CFB, 32);
    Gcrypt("gost/cbc", GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CBC, 32);
    BotanLib("gost", "GOST-28147-89", 32);
    CryptoPp<CryptoPP::GOST>("gost", 32);

    BotanLib("misty1", "MISTY1", 16);

    OpenSsl("rc2/cfb", "RC2-CFB", 16);
    OpenSsl("rc2/cbc", "RC2-CBC", 16);
    Gcrypt("rc2/cfb", GCRY_CIPHER_RFC2268_128, GCRY_CIPHER_MODE_CFB, 16);
    Gcrypt("rc2/cbc", GCRY_CIPHER_RFC2268_128, GCRY_CIPHER_MODE_CBC, 16);
    Nettle<arctwo_ctx>(
        "rc2", 8, [](arctwo_ctx* c) { arctwo_set_key(c, 16, kKey.data()); },
        [](arctwo_ctx* c) { arctwo_set_key(c, 16, kKey.data()); }, Fn(arctwo_encrypt), Fn(arctwo_decrypt));
    CryptoPp<CryptoPP::RC2>("rc2", 16);

    BotanLib("cast256", "CAST-256", 20);
    CryptoPp<CryptoPP::CAST256>("cast256", 20);

    Sha1Peers();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
