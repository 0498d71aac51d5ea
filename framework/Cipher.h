// The cipher component base: identity, the keying contract, bulk operations and DecryptStream.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "framework/Component.h"
#include "framework/SecureMemory.h"
#include "framework/Stream.h"

namespace vorrel {

/// The plain failure class; Init raises it with "Invalid key size".
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    [[nodiscard]] virtual const char* ClassName() const noexcept { return "Exception"; }
};
class ECF_cipher : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ECF_cipher"; }
};
class ECF_blockcipher : public ECF_cipher {
public:
    using ECF_cipher::ECF_cipher;
    const char* ClassName() const noexcept override { return "ECF_blockcipher"; }
};
class ECF_hash : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ECF_hash"; }
};
/// "Stream read error" and "Stream write error". Where the failure came from the operating system, the
/// thrower passes its error number, so a tool can say why; 0 when there is none.
class EStreamError : public Exception {
public:
    explicit EStreamError(const char* message, int system_error = 0)
        : Exception(message), system_error_(system_error) {}
    const char* ClassName() const noexcept override { return "EStreamError"; }
    [[nodiscard]] int SystemError() const noexcept { return system_error_; }

private:
    int system_error_;
};

inline constexpr const char* kInvalidKeySize = "Invalid key size";
inline constexpr const char* kCipherNotInitialized = "Cipher not initialized";
inline constexpr const char* kInsufficientMemory = "Insufficient memory";
inline constexpr const char* kHashNotInitialized = "Hash not initialized";
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";

/// DecryptStream's piece size; stored RC4 files depend on it.
inline constexpr int32_t kStreamPieceSize = 8192;

/// The pieces DecryptStream and EncryptStream cut `size` bytes into, one cipher call each: whole
/// kStreamPieceSize pieces, then the rest. Calls piece(request) for each, in order.
template <typename Piece>
void ForEachStreamPiece(int32_t size, Piece&& piece) {
    for (int32_t i = 0; i < size / kStreamPieceSize; ++i) piece(kStreamPieceSize);
    if (size % kStreamPieceSize > 0) piece(size % kStreamPieceSize);
}

class TCF_cipher;
class TCF_blockcipher;

/// One known answer of a class's self-test, in hex: keyed with the first KeySize bits of Key and no vector,
/// Plain encrypts to Cipher (one block, or one Encrypt call of a stream cipher) and Cipher decrypts to Plain.
struct TCF_knownanswer {
    int32_t KeySize;
    std::string_view Key, Plain, Cipher;
};

/// A class's identity, stated once (each class's static `Class`): the registry lists it, the instance
/// accessors read it and the self-test runs its known answers. Made by CipherClassOf in Registry.h.
struct TCF_cipherclass {
    int32_t Id;
    std::string_view Algorithm;
    int32_t MaxKeySize;  // bits
    int32_t BlockSize;   // bits; 0 for a stream cipher
    std::span<const TCF_knownanswer> KnownAnswers;
    bool (*SelfTest)();                        // the known answers on a new instance; false when one fails
    TCF_cipher* (*Create)(TComponent* owner);  // constructs, then wipes

    [[nodiscard]] constexpr bool IsBlockCipher() const noexcept { return BlockSize != 0; }
};

class TCF_cipher : public TComponent {
public:
    TCF_cipher(TComponent* owner, const TCF_cipherclass& class_ref);
    ~TCF_cipher() override;

    // The class identity, read from its one record.
    [[nodiscard]] const TCF_cipherclass& ClassRef() const noexcept { return class_ref_; }
    [[nodiscard]] int32_t Id() const noexcept { return class_ref_.Id; }
    [[nodiscard]] std::string_view Algorithm() const noexcept { return class_ref_.Algorithm; }
    [[nodiscard]] int32_t MaxKeySize() const noexcept { return class_ref_.MaxKeySize; }
    /// The class's self-test; it runs on an instance of its own, so this one's key and state are untouched.
    [[nodiscard]] bool SelfTest() const { return class_ref_.SelfTest(); }
    /// This instance's block-cipher members, or null for the stream cipher: no dynamic_cast needed.
    [[nodiscard]] virtual TCF_blockcipher* AsBlockCipher() noexcept { return nullptr; }
    [[nodiscard]] virtual const TCF_blockcipher* AsBlockCipher() const noexcept { return nullptr; }

    /// Validates Size (bits): > 0, a multiple of 4, at most MaxKeySize; wipes a keyed instance first.
    virtual void Init(const uint8_t* key, int32_t size, const uint8_t* init_vector);
    /// Erases key material and clears Initialized.
    virtual void Wipe() noexcept;
    virtual void Reset() = 0;
    virtual void Encrypt(const uint8_t* indata, uint8_t* outdata, int32_t size) = 0;
    virtual void Decrypt(const uint8_t* indata, uint8_t* outdata, int32_t size) = 0;
    virtual std::string EncryptText(std::string_view value);
    virtual std::string DecryptText(std::string_view value);

    /// Keys the cipher with the leading min(MaxKeySize, 160) bits of SHA-1(passphrase).
    void InitFromPassphrase(std::span<const uint8_t> passphrase);
    void InitFromPassphrase(std::string_view passphrase);

    /// Decrypts Size bytes from in to out in 8192-byte pieces, one Decrypt call each; returns bytes read.
    [[nodiscard]] int32_t DecryptStream(Stream& in, Stream& out, int32_t size);
    /// The encrypting counterpart: the same pieces, one Encrypt call each.
    [[nodiscard]] int32_t EncryptStream(Stream& in, Stream& out, int32_t size);

    [[nodiscard]] bool Initialized() const noexcept { return initialized_; }

protected:
    void RequireInitializedCipher() const;  // ECF_cipher "Cipher not initialized"

private:
    template <bool Encrypting>
    int32_t ProcessStream(Stream& in, Stream& out, int32_t size);

    const TCF_cipherclass& class_ref_;
    bool initialized_ = false;
    WipedArray<uint8_t, kStreamPieceSize> piece_;  // plaintext passes through it: wiped at death
};

}  // namespace vorrel
