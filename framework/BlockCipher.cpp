#include "framework/BlockCipher.h"

#include <algorithm>
#include <new>

#include "framework/Base64.h"
#include "framework/Helpers.h"

namespace vorrel {

TCF_blockcipher::TCF_blockcipher(TComponent* owner, int32_t block_size)
    : TCF_cipher(owner), block_bytes_(block_size / 8) {
    try {
        buffers_ = std::make_unique<uint8_t[]>(3 * static_cast<std::size_t>(block_bytes_));
    } catch (const std::bad_alloc&) {
        throw ECF_blockcipher(kInsufficientMemory);
    }
    init_vector_ = buffers_.get();
    chain_block_ = init_vector_ + block_bytes_;
    temp_block_ = chain_block_ + block_bytes_;
    CipherMode = cmCBC;
}

TCF_blockcipher::~TCF_blockcipher() {
    SecureFill(buffers_.get(), 3 * static_cast<std::size_t>(block_bytes_), 0xFF);
    init_vector_ = nullptr;
}

void TCF_blockcipher::Wipe() noexcept {
    if (init_vector_ != nullptr) SecureFill(buffers_.get(), 3 * static_cast<std::size_t>(block_bytes_), 0xFF);
    TCF_cipher::Wipe();
}

void TCF_blockcipher::RequireInitialized() const {
    if (!Initialized()) throw ECF_blockcipher(kCipherNotInitialized);
}

void TCF_blockcipher::Reset() {
    RequireInitialized();
    std::copy_n(init_vector_, block_bytes_, chain_block_);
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

void TCF_blockcipher::DecryptCBC(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    RequireInitialized();
    const int32_t n = size / block_bytes_;
    for (int32_t i = 0; i < n; ++i) {
        std::copy_n(indata, block_bytes_, temp_block_);
        DecryptBlock(temp_block_, outdata);
        XorBytes(outdata, chain_block_, block_bytes_);
        std::copy_n(temp_block_, block_bytes_, chain_block_);
        indata += block_bytes_;
        outdata += block_bytes_;
    }
    if (size % block_bytes_ > 0) FinalPartialBlock(indata, outdata, size % block_bytes_);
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
    const int32_t n = size / block_bytes_;
    for (int32_t i = 0; i < n; ++i) {
        EncryptBlock(chain_block_, chain_block_);
        for (int32_t k = 0; k < block_bytes_; ++k) {
            const uint8_t c = indata[k];  // read before the in-place write
            outdata[k] = static_cast<uint8_t>(c ^ chain_block_[k]);
            chain_block_[k] = c;
        }
        indata += block_bytes_;
        outdata += block_bytes_;
    }
    if (size % block_bytes_ > 0) FinalPartialBlock(indata, outdata, size % block_bytes_);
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
