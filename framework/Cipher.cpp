/*
 * Supplies the algorithm-independent half of a cipher: the keyed flag, key-size checks, Base64
 * text, passphrase keying and piecewise streams. Text and stream calls end in the virtual Encrypt
 * or Decrypt, and passphrase keying ends in the virtual Init, so an algorithm's own overrides
 * decide the actual transformation. Both stream directions share one template and the member
 * buffer piece_.
 */
#include "framework/Cipher.h"

#include <algorithm>
#include <cerrno>

#include "framework/Base64.h"
#include "framework/Sha1.h"

namespace vorrel {

TCF_cipher::TCF_cipher(TComponent* owner, const TCF_cipherclass& class_ref)
    : TComponent(owner), class_ref_(class_ref) {}

// A base destructor cannot reach the derived Wipe; the key tables are WipedArrays and wipe themselves.
TCF_cipher::~TCF_cipher() { initialized_ = false; }

void TCF_cipher::Init(const uint8_t* /*key*/, int32_t size, const uint8_t* /*init_vector*/) {
    // Wiping comes before the size check, so a rejected size still costs a keyed instance its old
    // key.
    if (initialized_) Wipe();
    if (size <= 0 || size % 4 != 0 || size > MaxKeySize()) throw Exception(kInvalidKeySize);
    initialized_ = true;
}

void TCF_cipher::Wipe() noexcept { initialized_ = false; }

void TCF_cipher::RequireInitializedCipher() const {
    if (!initialized_) throw ECF_cipher(kCipherNotInitialized);
}

std::string TCF_cipher::EncryptText(std::string_view value) {
    std::string result(value.size(), '\0');
    Encrypt(reinterpret_cast<const uint8_t*>(value.data()), reinterpret_cast<uint8_t*>(result.data()),
            static_cast<int32_t>(value.size()));
    return EncodeBase64Text(result);
}

std::string TCF_cipher::DecryptText(std::string_view value) {
    std::string result = DecodeBase64Text(value);
    auto* bytes = reinterpret_cast<uint8_t*>(result.data());
    // Runs in place, so Decrypt must accept one buffer as both input and output.
    Decrypt(bytes, bytes, static_cast<int32_t>(result.size()));
    return result;
}

void TCF_cipher::InitFromPassphrase(std::string_view passphrase) {
    InitFromPassphrase(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size()));
}

void TCF_cipher::InitFromPassphrase(std::span<const uint8_t> passphrase) {
    if (initialized_) Wipe();
    WipedArray<uint8_t, 20> digest;
    {
        TCF_sha1 hash(this);  // owned by the cipher, released at the end of this scope
        hash.Init();
        hash.Update(passphrase.data(), static_cast<int32_t>(passphrase.size()));
        hash.Final(digest.Data());
    }
    // The digest holds only 160 bits: a 256-bit maximum is keyed with 160, a 128-bit maximum with
    // the first 16 bytes.
    const int32_t key_bits = MaxKeySize() < 160 ? MaxKeySize() : 160;
    Init(digest.Data(), key_bits, nullptr);
    digest.Fill(0xFF);
}

template <bool Encrypting>
int32_t TCF_cipher::ProcessStream(Stream& in, Stream& out, int32_t size) {
    int32_t total = 0;
    // A size of 20000 gives requests of 8192, 8192 and 3616. A short read does not stop the loop:
    // only the bytes received are processed and counted, so the total can be less than size.
    auto piece = [&](int32_t request) {
        const std::ptrdiff_t n = in.Read(piece_.Data(), static_cast<std::size_t>(request));
        if (n < 0) throw EStreamError(kStreamReadError, errno);
        const auto count = static_cast<int32_t>(n);
        total += count;
        // One cipher call per piece, even an empty one: RC4's keystream depends on the call sizes.
        if constexpr (Encrypting) {
            Encrypt(piece_.Data(), piece_.Data(), count);
        } else {
            Decrypt(piece_.Data(), piece_.Data(), count);
        }
        if (out.Write(piece_.Data(), static_cast<std::size_t>(count)) != static_cast<std::size_t>(count))
            throw EStreamError(kStreamWriteError, errno);
    };
    ForEachStreamPiece(size, piece);
    return total;
}

int32_t TCF_cipher::DecryptStream(Stream& in, Stream& out, int32_t size) { return ProcessStream<false>(in, out, size); }

int32_t TCF_cipher::EncryptStream(Stream& in, Stream& out, int32_t size) { return ProcessStream<true>(in, out, size); }

std::ptrdiff_t MemoryStream::Read(uint8_t* buffer, std::size_t n) {
    // At the end of the data available is 0, so Read returns 0, not an error.
    const std::size_t available = bytes_.size() - position_;
    const std::size_t count = n < available ? n : available;
    std::copy_n(bytes_.data() + position_, count, buffer);
    position_ += count;
    return static_cast<std::ptrdiff_t>(count);
}

std::size_t MemoryStream::Write(const uint8_t* buffer, std::size_t n) {
    // Appends whatever the read position is, so written bytes become readable after those already
    // stored.
    bytes_.insert(bytes_.end(), buffer, buffer + n);
    return n;
}

}  // namespace vorrel
