// The block-cipher base: chaining state, the four modes, the partial-final-block and vector rules.
#pragma once

#include <cstddef>
#include <memory>

#include "framework/Cipher.h"

namespace vorrel {

enum TCF_ciphermode : uint8_t { cmCBC = 0, cmCFB8bit = 1, cmCFBblock = 2, cmOFB = 3 };

class TCF_blockcipher : public TCF_cipher {
public:
    /// The class's BlockSize sets BlockBytes; the three chaining buffers are allocated here, once.
    TCF_blockcipher(TComponent* owner, const TCF_cipherclass& class_ref);
    ~TCF_blockcipher() override;

    [[nodiscard]] int32_t BlockSize() const noexcept { return ClassRef().BlockSize; }
    [[nodiscard]] TCF_blockcipher* AsBlockCipher() noexcept final { return this; }
    [[nodiscard]] const TCF_blockcipher* AsBlockCipher() const noexcept final { return this; }
    /// One block, no chaining; in and out may be the same buffer.
    virtual void EncryptBlock(const uint8_t* in, uint8_t* out) = 0;
    virtual void DecryptBlock(const uint8_t* in, uint8_t* out) = 0;
    /// `blocks` independent blocks, no chaining; in and out are the same buffer or do not overlap.
    /// The default loops over EncryptBlock; algorithms override it to interleave blocks in their rounds.
    virtual void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks);
    virtual void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks);

    /// Fills the buffers with 0xFF, then clears Initialized.
    void Wipe() noexcept override;
    /// ChainBlock := InitVector.
    void Reset() override;
    /// ChainBlock := block (BlockBytes): continue a stream from a known ciphertext block, as when a later part
    /// of a CBC or block-CFB ciphertext is decrypted on its own.
    void SetChainBlock(const uint8_t* block);
    /// Run the routine of the current CipherMode; an unknown mode does nothing.
    void Encrypt(const uint8_t* indata, uint8_t* outdata, int32_t size) override;
    void Decrypt(const uint8_t* indata, uint8_t* outdata, int32_t size) override;
    /// Always 8-bit CFB, whatever CipherMode is.
    std::string EncryptText(std::string_view value) override;
    std::string DecryptText(std::string_view value) override;

    /// Bytes of the bulk scratch: decryption runs of full blocks go through it this many at a time.
    static constexpr std::size_t kBulkBytes = 4096;

    void EncryptCBC(const uint8_t* indata, uint8_t* outdata, int32_t size);
    void DecryptCBC(const uint8_t* indata, uint8_t* outdata, int32_t size);
    void EncryptCFB8bit(const uint8_t* indata, uint8_t* outdata, int32_t size);
    void DecryptCFB8bit(const uint8_t* indata, uint8_t* outdata, int32_t size);
    void EncryptCFBblock(const uint8_t* indata, uint8_t* outdata, int32_t size);
    void DecryptCFBblock(const uint8_t* indata, uint8_t* outdata, int32_t size);
    void EncryptOFB(const uint8_t* indata, uint8_t* outdata, int32_t size);
    void DecryptOFB(const uint8_t* indata, uint8_t* outdata, int32_t size);

    TCF_ciphermode CipherMode = cmCBC;

    [[nodiscard]] int32_t BlockBytes() const noexcept { return block_bytes_; }
    [[nodiscard]] const uint8_t* InitVector() const noexcept { return init_vector_; }
    [[nodiscard]] const uint8_t* ChainBlock() const noexcept { return chain_block_; }
    [[nodiscard]] const uint8_t* TempBlock() const noexcept { return temp_block_; }

protected:
    /// The last steps of every block cipher's Init: take the given vector, or E(zero block); then Reset.
    void ApplyVectorRule(const uint8_t* init_vector);
    /// ECF_blockcipher "Cipher not initialized" unless keyed.
    void RequireInitialized() const;
    /// Full blocks of CBC and block-CFB decryption, from the chaining value chain (BlockBytes), which ends as
    /// the last ciphertext block. The defaults go through DecryptBlocks or EncryptBlocks; an algorithm may
    /// override them with a form that keeps the chaining in its own registers. Called keyed, blocks > 0.
    virtual void DecryptCBCBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks, uint8_t* chain);
    virtual void DecryptCFBBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks, uint8_t* chain);

private:
    void FinalPartialBlock(const uint8_t* indata, uint8_t* outdata, int32_t remainder);
    [[nodiscard]] std::size_t BufferBytes() const noexcept;

    int32_t block_bytes_;
    std::size_t bulk_blocks_;
    std::unique_ptr<uint8_t[]> buffers_;  // InitVector, ChainBlock, TempBlock (BlockBytes each), bulk scratch
    uint8_t* init_vector_ = nullptr;
    uint8_t* chain_block_ = nullptr;
    uint8_t* temp_block_ = nullptr;
    uint8_t* bulk_ = nullptr;  // keystream or plaintext of a run of blocks: wiped with the rest
};

}  // namespace vorrel
