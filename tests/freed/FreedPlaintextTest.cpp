// A program of its own: it replaces operator delete to look into every block freed while the body runs,
// and fails when one still holds plaintext. Freed memory goes back to the allocator as it is, so a buffer
// the body forgets to wipe would hand decrypted bytes to whatever allocates next.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "ciphers/Algorithms.h"
#include "command/Pipeline.h"
#include "format/FileFormat.h"
#include "framework/Registry.h"

namespace {

constexpr std::string_view kMarker = "plaintext marker, never to be freed as it is";
std::atomic<bool> scanning{false};
std::atomic<int> freed_with_plaintext{0};

void ScanAndFree(void* p) noexcept {
    if (p != nullptr && scanning.load()) {
        const std::size_t size = malloc_usable_size(p);
        if (memmem(p, size, kMarker.data(), kMarker.size()) != nullptr) ++freed_with_plaintext;
    }
    std::free(p);  // NOLINT(cppcoreguidelines-no-malloc): the replaced operator delete is malloc's partner
}

void* Allocate(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);  // NOLINT(cppcoreguidelines-no-malloc)
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { ScanAndFree(p); }
void operator delete[](void* p) noexcept { ScanAndFree(p); }
void operator delete(void* p, std::size_t) noexcept { ScanAndFree(p); }
void operator delete[](void* p, std::size_t) noexcept { ScanAndFree(p); }

namespace vorrel {
namespace {

// Just what the body uses of a platform.
class QuietPlatform final : public Platform {
public:
    void WriteText(std::string_view) override {}
    void ShowMessage(std::string_view) override {}
    bool FileExists(const std::string&) override { return false; }
    std::string WhyNoFile(const std::string&) override { return {}; }
    ReadOutcome ReadPassphrase(SecureBytes&) override { return ReadOutcome::kInterrupted; }
    std::unique_ptr<Stream> OpenInput(const std::string&) override { return nullptr; }
    std::unique_ptr<OutputFile> CreateOutput(const std::string&) override { return nullptr; }
    int PendingSignal() override { return 0; }
    void WriteErrorText(std::string_view) override {}
    bool StandardInputIsTerminal() override { return false; }
    void RandomBytes(std::span<uint8_t>) override {}
    std::unique_ptr<OutputFile> CreateNewOutput(const std::string&) override { return nullptr; }
    std::unique_ptr<Stream> TakeStandardOutput() override { return nullptr; }
};

// Output into memory reserved beforehand, so that writing frees nothing itself.
class FixedOutput final : public Stream {
public:
    explicit FixedOutput(std::size_t capacity) { bytes_.reserve(capacity); }
    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
    std::size_t Write(const uint8_t* buffer, std::size_t n) override {
        if (bytes_.size() + n > bytes_.capacity()) return 0;
        bytes_.insert(bytes_.end(), buffer, buffer + n);
        return n;
    }
    int64_t Size() const override { return 0; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> Plaintext(std::size_t n) {
    std::vector<uint8_t> plain(n);
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(kMarker[i % kMarker.size()]);
    return plain;
}

TEST(FreedPlaintextTest, TheScanSeesAPlaintextBlockFreedAsItIs) {
    auto* block = new std::vector<uint8_t>(Plaintext(4096));
    scanning = true;
    delete block;
    scanning = false;
    EXPECT_EQ(freed_with_plaintext.exchange(0), 1);
}

TEST(FreedPlaintextTest, NoFormOfTheBodyFreesPlaintext) {
    AlgorithmsScope algorithms;
    const std::string_view passphrase = "freed memory";
    const std::span<const uint8_t> secret(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size());
    const std::vector<uint8_t> plain = Plaintext(5 * 32768 + 1000);
    std::vector<uint8_t> file;
    {
        std::unique_ptr<TCF_cipher> cipher = CreateCipherById(5);
        MemoryStream in(plain), out;
        EncryptToFormat(*cipher, secret, 2, {1, 2, 3, 4, 5, 6, 7, 8}, in, out);
        file = out.Bytes();
    }
    struct Form {
        const char* name;
        BodySettings settings;
    };
    for (const Form& form :
         {Form{"one thread", {1, 0, UINT64_MAX}}, Form{"read ahead", {1, 2, 0}}, Form{"parallel", {3, 2, 0}}}) {
        SCOPED_TRACE(form.name);
        QuietPlatform platform;
        MemoryStream in(file);
        FixedOutput out(plain.size());
        std::unique_ptr<TCF_cipher> cipher = CreateCipherById(5);
        std::array<uint8_t, kVerifierSize> verifier{};
        ReadVerifier(in, verifier);
        ASSERT_TRUE(KeyAndTestVerifier(*cipher, secret, 2, verifier));
        const BodyPlan plan = ChooseBody(*cipher, plain.size(), Direction::kDecrypt, form.settings);
        std::vector<std::unique_ptr<TCF_blockcipher>> workers = KeyedWorkers(5, plan.workers, secret, 2);
        scanning = true;
        const int code =
            RunBody(platform, *cipher, std::move(workers), in, out, plain.size(), Direction::kDecrypt, plan);
        scanning = false;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out.Bytes(), plain);
        EXPECT_EQ(freed_with_plaintext.exchange(0), 0) << "a buffer of the body was freed holding plaintext";
    }
}

}  // namespace
}  // namespace vorrel
