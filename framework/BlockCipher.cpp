#include "framework/BlockCipher.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/Base64.h"
#include "framework/Helpers.h"

namespace vorrel {

namespace {

// The XOR steps of a decrypted run of k blocks, specialised for the usual block sizes so that a block is one
// or two register operations. Each block is loaded whole before its output is stored, so in place equals
// separate buffers. B = 0 takes the block size bb at run time.

// The unit of the chaining XOR. In WebAssembly, bytes make clang keep the carried block as single bytes and
// rebuild it with shifts and masks for every block; 64-bit words stay whole.
#if defined(__EMSCRIPTEN__)
using ChainWord = uint64_t;
#else
using ChainWord = uint8_t;
#endif

// CBC: out[j] = d[j] XOR (j ? in[j-1] : V); V and T end as the run's last ciphertext block.
template <std::size_t B>
void CbcChain(const uint8_t* in, uint8_t* out, const uint8_t* d, uint8_t* chain, uint8_t* temp, std::size_t k,
              std::size_t bb) noexcept {
    if constexpr (B == 0) {
        for (std::size_t j = 0; j < k; ++j) {
            std::copy_n(in + j * bb, bb, temp);
            for (std::size_t i = 0; i < bb; ++i) out[j * bb + i] = static_cast<uint8_t>(d[j * bb + i] ^ chain[i]);
            std::copy_n(temp, bb, chain);
        }
    } else {
        constexpr std::size_t n = B / sizeof(ChainWord);
        ChainWord prev[n];
        std::memcpy(prev, chain, B);
        for (std::size_t j = 0; j < k; ++j) {
            ChainWord c[n], x[n];
            std::memcpy(c, in + j * B, B);
            std::memcpy(x, d + j * B, B);
            for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<ChainWord>(x[i] ^ prev[i]);
            std::memcpy(out + j * B, x, B);
            std::memcpy(prev, c, B);
        }
        std::memcpy(chain, prev, B);
        std::memcpy(temp, prev, B);
    }
}

// Block CFB: out[j] = in[j] XOR ks[j] over the run.
template <std::size_t B>
void CfbXor(const uint8_t* in, uint8_t* out, const uint8_t* ks, std::size_t k, std::size_t bb) noexcept {
    if constexpr (B == 0) {
        for (std::size_t i = 0; i < k * bb; ++i) out[i] = static_cast<uint8_t>(in[i] ^ ks[i]);
    } else {
        for (std::size_t j = 0; j < k; ++j) {
            uint8_t x[B], y[B];
            std::memcpy(x, in + j * B, B);
            std::memcpy(y, ks + j * B, B);
            for (std::size_t i = 0; i < B; ++i) x[i] = static_cast<uint8_t>(x[i] ^ y[i]);
            std::memcpy(out + j * B, x, B);
        }
    }
}

}  // namespace

TCF_blockcipher::TCF_blockcipher(TComponent* owner, const TCF_cipherclass& class_ref)
    : TCF_cipher(owner, class_ref),
      block_bytes_(class_ref.BlockSize / 8),
      bulk_blocks_(kBulkBytes / static_cast<std::size_t>(class_ref.BlockSize / 8)) {
    try {
        buffers_ = std::make_unique<uint8_t[]>(BufferBytes());
    } catch (const std::bad_alloc&) {
        throw ECF_blockcipher(kInsufficientMemory);
    }
    init_vector_ = buffers_.get();
    chain_block_ = init_vector_ + block_bytes_;
    temp_block_ = chain_block_ + block_bytes_;
    bulk_ = temp_block_ + block_bytes_;
    CipherMode = cmCBC;
}

TCF_blockcipher::~TCF_blockcipher() {
    SecureFill(buffers_.get(), BufferBytes(), 0xFF);
    init_vector_ = nullptr;
}

std::size_t TCF_blockcipher::BufferBytes() const noexcept {
    return 3 * static_cast<std::size_t>(block_bytes_) + bulk_blocks_ * static_cast<std::size_t>(block_bytes_);
}

void TCF_blockcipher::Wipe() noexcept {
    if (init_vector_ != nullptr) SecureFill(buffers_.get(), BufferBytes(), 0xFF);
    TCF_cipher::Wipe();
}

void TCF_blockcipher::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    const auto bytes = static_cast<std::size_t>(block_bytes_);
    for (std::size_t i = 0; i < blocks; ++i) EncryptBlock(in + i * bytes, out + i * bytes);
}

void TCF_blockcipher::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    const auto bytes = static_cast<std::size_t>(block_bytes_);
    for (std::size_t i = 0; i < blocks; ++i) DecryptBlock(in + i * bytes, out + i * bytes);
}

void TCF_blockcipher::RequireInitialized() const {
    if (!Initialized()) throw ECF_blockcipher(kCipherNotInitialized);
}

void TCF_blockcipher::Reset() {
    RequireInitialized();
    std::copy_n(init_vector_, block_bytes_, chain_block_);
}

void TCF_blockcipher::SetChainBlock(const uint8_t* block) {
    RequireInitialized();
    std::copy_n(block, block_bytes_, chain_block_);
}

void TCF_blockcipher::ApplyVectorRule(const uint8_t* init_vector) {
    if (init_vector != nullptr) {
        std::copy_n(init_vector, block_bytes_, init_vector_);
    } else {
        std::fill_n(init_vector_, block_bytes_, uint8_t{0});
        EncryptBlock(init_vector_, init_vector_);
    }
    Reset();
}

void TCF_blockcipher::Encrypt(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    switch (CipherMode) {
        case cmCBC: EncryptCBC(indata, outdata, size); break;
        case cmCFB8bit: EncryptCFB8bit(indata, outdata, size); break;
        case cmCFBblock: EncryptCFBblock(indata, outdata, size); break;
        case cmOFB: EncryptOFB(indata, outdata, size); break;
        default: break;  // an unknown mode value leaves everything as it was
    }
}

void TCF_blockcipher::Decrypt(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    switch (CipherMode) {
        case cmCBC: DecryptCBC(indata, outdata, size); break;
        case cmCFB8bit: DecryptCFB8bit(indata, outdata, size); break;
        case cmCFBblock: DecryptCFBblock(indata, outdata, size); break;
        case cmOFB: DecryptOFB(indata, outdata, size); break;
        default: break;
    }
}

// A short last block is V := E(V), output = input XOR V in every mode, CBC included; stored files rely on it.
void TCF_blockcipher::FinalPartialBlock(const uint8_t* indata, uint8_t* outdata, int32_t remainder) {
    EncryptBlock(chain_block_, chain_block_);
    for (int32_t k = 0; k < remainder; ++k) outdata[k] = static_cast<uint8_t>(indata[k] ^ chain_block_[k]);
}

void TCF_blockcipher::EncryptCBC(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    RequireInitialized();
    const int32_t n = size / block_bytes_;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t k = 0; k < block_bytes_; ++k) temp_block_[k] = static_cast<uint8_t>(indata[k] ^ chain_block_[k]);
        EncryptBlock(temp_block_, outdata);
        std::copy_n(outdata, block_bytes_, chain_block_);
        indata += block_bytes_;
        outdata += block_bytes_;
    }
    if (size % block_bytes_ > 0) FinalPartialBlock(indata, outdata, size % block_bytes_);
}

// Every block's input is ciphertext already in hand, so the full blocks go to the bulk hook at once.
void TCF_blockcipher::DecryptCBC(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    RequireInitialized();
    const auto n = static_cast<std::size_t>(size / block_bytes_);
    // T := I: an override (Rijndael's hardware paths) chains in its own registers and leaves T alone.
    if (n > 0) {
        DecryptCBCBlocks(indata, outdata, n, chain_block_);
        std::copy_n(chain_block_, block_bytes_, temp_block_);
    }
    const std::size_t done = n * static_cast<std::size_t>(block_bytes_);
    if (size % block_bytes_ > 0) FinalPartialBlock(indata + done, outdata + done, size % block_bytes_);
}

void TCF_blockcipher::EncryptCFBblock(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    RequireInitialized();
    const int32_t n = size / block_bytes_;
    for (int32_t i = 0; i < n; ++i) {
        EncryptBlock(chain_block_, chain_block_);
        for (int32_t k = 0; k < block_bytes_; ++k) {
            outdata[k] = static_cast<uint8_t>(indata[k] ^ chain_block_[k]);
            chain_block_[k] = outdata[k];
        }
        indata += block_bytes_;
        outdata += block_bytes_;
    }
    if (size % block_bytes_ > 0) FinalPartialBlock(indata, outdata, size % block_bytes_);
}

void TCF_blockcipher::DecryptCFBblock(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    RequireInitialized();
    const auto n = static_cast<std::size_t>(size / block_bytes_);
    if (n > 0) {
        DecryptCFBBlocks(indata, outdata, n, chain_block_);
        std::copy_n(chain_block_, block_bytes_, temp_block_);  // T := I, as for CBC
    }
    const std::size_t done = n * static_cast<std::size_t>(block_bytes_);
    if (size % block_bytes_ > 0) FinalPartialBlock(indata + done, outdata + done, size % block_bytes_);
}

// T := I and V := T per block, as the mode table has it; DecryptBlocks runs through the bulk scratch.
void TCF_blockcipher::DecryptCBCBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks, uint8_t* chain) {
    const auto bb = static_cast<std::size_t>(block_bytes_);
    while (blocks > 0) {
        const std::size_t k = std::min(blocks, bulk_blocks_);
        DecryptBlocks(in, bulk_, k);
        switch (bb) {
            case 8: CbcChain<8>(in, out, bulk_, chain, temp_block_, k, bb); break;
            case 16: CbcChain<16>(in, out, bulk_, chain, temp_block_, k, bb); break;
            default: CbcChain<0>(in, out, bulk_, chain, temp_block_, k, bb); break;
        }
        in += k * bb;
        out += k * bb;
        blocks -= k;
    }
}

// The keystream inputs are V and then each ciphertext block but the last: encrypted as one run.
void TCF_blockcipher::DecryptCFBBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks, uint8_t* chain) {
    const auto bb = static_cast<std::size_t>(block_bytes_);
    while (blocks > 0) {
        const std::size_t k = std::min(blocks, bulk_blocks_);
        const std::size_t bytes = k * bb;
        std::copy_n(chain, bb, bulk_);
        std::copy_n(in, bytes - bb, bulk_ + bb);
        EncryptBlocks(bulk_, bulk_, k);
        std::copy_n(in + bytes - bb, bb, temp_block_);  // T := I, before an in-place write reaches it
        switch (bb) {
            case 8: CfbXor<8>(in, out, bulk_, k, bb); break;
            case 16: CfbXor<16>(in, out, bulk_, k, bb); break;
            default: CfbXor<0>(in, out, bulk_, k, bb); break;
        }
        std::copy_n(temp_block_, bb, chain);
        in += bytes;
        out += bytes;
        blocks -= k;
    }
}

void TCF_blockcipher::EncryptOFB(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    RequireInitialized();
    const int32_t n = size / block_bytes_;
    for (int32_t i = 0; i < n; ++i) {
        EncryptBlock(chain_block_, chain_block_);
        for (int32_t k = 0; k < block_bytes_; ++k) outdata[k] = static_cast<uint8_t>(indata[k] ^ chain_block_[k]);
        indata += block_bytes_;
        outdata += block_bytes_;
    }
    if (size % block_bytes_ > 0) FinalPartialBlock(indata, outdata, size % block_bytes_);
}

void TCF_blockcipher::DecryptOFB(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    EncryptOFB(indata, outdata, size);
}

void TCF_blockcipher::EncryptCFB8bit(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    RequireInitialized();
    const auto shift = static_cast<std::size_t>(block_bytes_ - 1);
    for (int32_t k = 0; k < size; ++k) {
        EncryptBlock(chain_block_, temp_block_);
        const auto o = static_cast<uint8_t>(indata[k] ^ temp_block_[0]);
        outdata[k] = o;
        std::copy_n(chain_block_ + 1, shift, chain_block_);
        chain_block_[shift] = o;
    }
}

void TCF_blockcipher::DecryptCFB8bit(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    RequireInitialized();
    const auto shift = static_cast<std::size_t>(block_bytes_ - 1);
    for (int32_t k = 0; k < size; ++k) {
        const uint8_t b = indata[k];
        EncryptBlock(chain_block_, temp_block_);
        outdata[k] = static_cast<uint8_t>(b ^ temp_block_[0]);
        std::copy_n(chain_block_ + 1, shift, chain_block_);
        chain_block_[shift] = b;
    }
}

std::string TCF_blockcipher::EncryptText(std::string_view value) {
    std::string result(value.size(), '\0');
    EncryptCFB8bit(reinterpret_cast<const uint8_t*>(value.data()), reinterpret_cast<uint8_t*>(result.data()),
                   static_cast<int32_t>(value.size()));
    return EncodeBase64Text(result);
}

std::string TCF_blockcipher::DecryptText(std::string_view value) {
    std::string result = DecodeBase64Text(value);
    auto* bytes = reinterpret_cast<uint8_t*>(result.data());
    DecryptCFB8bit(bytes, bytes, static_cast<int32_t>(result.size()));
    return result;
}

}  // namespace vorrel
