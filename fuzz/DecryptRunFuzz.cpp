// The whole run over the fake platform: option, mode, faults and input shape come from the first bytes.
// Inputs sealed with the passphrase they carry must decrypt back; every input must end with a known exit
// code, at most one message, no temporary file and an existing output untouched unless the run succeeded.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "command/DecryptRun.h"
#include "command/platform/PassphraseLine.h"
#include "format/CipherOptions.h"
#include "format/Messages.h"
#include "framework/Registry.h"
#include "support/FakePlatform.h"

namespace vorrel::fuzz {
namespace {

// Turns each fuzz input into one run of RunDecryptCommand on a fake platform and checks the
// outcome. The leading bytes choose option, mode argument, file name, faults and body length; the
// remainder supplies a passphrase line and the body. Seal can encrypt that body with the same
// passphrase, so the run has a known plaintext to give back. After the run, exit code, messages,
// temporary files and output are compared with what the chosen setup allows.
constexpr std::array<const char*, 4> kExtraOptions = {"/rc6", "/Blowfish", "", "/cbc"};
// nullptr stands for leaving the mode argument out; the sealing side then gets its mode from an
// empty string.
constexpr std::array<const char*, 4> kModeArguments = {nullptr, "/cbc", "/CBC", "/cfb"};
constexpr std::array<int, 3> kSignals = {2, 15, 1};
constexpr std::array<uint8_t, 3> kOldOutput = {'o', 'l', 'd'};

bool IsOldOutput(const std::vector<uint8_t>& bytes) {
    return std::equal(kOldOutput.begin(), kOldOutput.end(), bytes.begin(), bytes.end());
}

enum Flag : uint8_t {
    kSeal = 1,
    kUnreadable = 2,
    kFailRead = 4,
    kFailWrite = 8,
    kFailCreate = 16,
    kUnknownSize = 32,
    kSignal = 64,
    kOutputExists = 128,
};
// kSeal, kUnknownSize and kOutputExists are left out because a run with them is still expected to
// succeed.
constexpr uint8_t kFaults = kUnreadable | kFailRead | kFailWrite | kFailCreate | kSignal;

class TextSource final : public ByteSource {
public:
    explicit TextSource(const std::string& text) : text_(text) {}
    int Next() override { return position_ < text_.size() ? static_cast<uint8_t>(text_[position_++]) : kEnd; }

private:
    // A reference, so the string must outlive the source.
    const std::string& text_;
    std::size_t position_ = 0;
};

std::vector<uint8_t> Seal(int32_t id, const SecureBytes& passphrase, uint8_t mode, uint16_t half_seed,
                          const std::vector<uint8_t>& plain) {
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    std::array<uint8_t, 8> half{};
    // Repeats the seed's two bytes, low one first: 0x1234 gives 34 12 34 12 34 12 34 12.
    for (std::size_t i = 0; i < half.size(); ++i) half[i] = static_cast<uint8_t>(half_seed >> (i % 2 * 8));
    MemoryStream in(plain), out;
    EncryptToFormat(*cipher, std::span<const uint8_t>(passphrase.data(), passphrase.size()), mode, half, in, out);
    return out.Bytes();
}

}  // namespace
}  // namespace vorrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vorrel;
    using namespace vorrel::fuzz;
    StartUpOnce();
    Cursor cursor({data, size});

    const std::size_t option_index = cursor.Byte() % (kCipherOptions.size() + kExtraOptions.size());
    const std::string option = option_index < kCipherOptions.size()
                                   ? kCipherOptions[option_index].option
                                   : kExtraOptions[option_index - kCipherOptions.size()];
    const uint8_t shape = cursor.Byte();
    const char* mode_argument = kModeArguments[shape % kModeArguments.size()];
    const bool interrupted_at_prompt = (shape & 0x10) != 0;
    const bool too_few_arguments = (shape & 0x40) != 0;
    const std::string input_name = (shape & 0x80) != 0 ? "in.bin" : (shape & 0x20) != 0 ? "gone.enc" : "in.bin.enc";
    const uint8_t flags = cursor.Byte();
    const uint16_t parameter = cursor.Word();
    const std::size_t body_code = cursor.Byte();

    // The passphrase line, then the body: as given, or cycled to a length picked by the body code, fine
    // below 1344 bytes and in 2048-byte steps (slice multiples among them) up to 126 KiB.
    const std::span<const uint8_t> rest = cursor.Rest();
    const auto line_end = std::find(rest.begin(), rest.end(), uint8_t{'\n'});
    const std::string line(rest.begin(), line_end == rest.end() ? line_end : line_end + 1);
    const std::vector<uint8_t> tail(line_end == rest.end() ? line_end : line_end + 1, rest.end());
    std::vector<uint8_t> body = tail;
    if (body_code != 0) {
        body.assign(body_code < 192 ? body_code * 7 : (body_code - 192) * 2048, 0);
        for (std::size_t i = 0; i < body.size() && !tail.empty(); ++i) body[i] = tail[i % tail.size()];
    }

    test::FakePlatform fake;
    fake.passphrase_input = line;
    SecureBytes passphrase;
    TextSource source(line);
    (void)ReadPassphraseLine(source, passphrase);

    const int32_t id = SelectCipherId(option);
    const uint8_t mode = ModeFromArgument(mode_argument != nullptr ? mode_argument : "");
    const bool sealed = (flags & kSeal) != 0 && id != 0 && id != 12;
    std::vector<uint8_t> file = sealed ? Seal(id, passphrase, mode, parameter, body) : body;
    const std::size_t file_size = file.size();

    if (input_name != "gone.enc") {
        test::FakePlatform::File& input = fake.files[input_name];
        input.bytes = std::move(file);
        input.unreadable = (flags & kUnreadable) != 0;
        if ((flags & kFailRead) != 0) input.fail_read_at = parameter;
        if ((flags & kUnknownSize) != 0) input.reported_size = 0;
    }
    const std::string output_name = MakeOutputName(input_name);
    if ((flags & kFailWrite) != 0) fake.fail_write_at = parameter;
    if ((flags & kFailCreate) != 0) fake.fail_create = output_name;
    if ((flags & kSignal) != 0 || interrupted_at_prompt) {
        fake.signal_after_writes = interrupted_at_prompt ? 0 : parameter % 4;
        fake.signal_number = kSignals[(parameter >> 2) % kSignals.size()];
    }
    fake.passphrase_interrupted = interrupted_at_prompt;
    const bool output_existed = (flags & kOutputExists) != 0 && !output_name.empty();
    if (output_existed) fake.files[output_name].bytes.assign(kOldOutput.begin(), kOldOutput.end());

    std::vector<std::string> args = {input_name};
    if (!too_few_arguments) args.push_back(option);
    if (!too_few_arguments && mode_argument != nullptr) args.emplace_back(mode_argument);
    const int code = RunDecryptCommand(args, fake);

    const bool known_code = (code >= 0 && code <= 4) || code == 128 + fake.signal_number;
    Require(known_code, "exit code is one of the documented ones");
    Require(fake.temp_files_alive == 0, "no temporary output survives the run");
    Require(fake.messages.size() <= 1, "at most one message box");
    const auto output = fake.files.find(output_name);
    if (code == 0) {
        Require(output != fake.files.end(), "a successful run leaves the output");
        Require(output->second.bytes.size() == (file_size > 16 ? file_size - 16 : 0), "output as long as the body");
        Require(fake.messages.empty(), "success shows no message");
        const std::vector<std::string> lines = fake.ProgressLines();
        Require(lines.size() == output->second.bytes.size() / kSliceSize + 1, "one progress line per slice");
        for (const std::string& value : lines) Require(value.size() <= 2, "progress stays below 100");
    } else if (output_existed) {
        Require(output != fake.files.end() && IsOldOutput(output->second.bytes), "a failed run keeps the output");
    } else if (!output_name.empty()) {
        Require(output == fake.files.end(), "a failed run creates no output");
    }
    if (code == 4) Require(fake.messages.size() == 1 && fake.messages[0] == kMessageWrongPassphrase, "message of 4");
    if (too_few_arguments) Require(code == 1 && fake.out == UsageText(), "usage for one argument");
    // An unknown cipher is refused before the prompt, as vorrel-encrypt refuses it.
    const bool known_cipher = id != 0 && CreateCipherById(id) != nullptr;
    if (!too_few_arguments && !known_cipher && input_name != "gone.enc")
        Require(code == 3 && fake.messages.size() == 1 && fake.messages[0] == kMessageUnknownCipher,
                "an unknown cipher is refused");
    if (interrupted_at_prompt && !too_few_arguments && input_name != "gone.enc" && known_cipher)
        Require(code == 128 + fake.signal_number && fake.messages.empty(), "a signal at the prompt ends the run");
    const bool undisturbed = !too_few_arguments && !interrupted_at_prompt && (flags & kFaults) == 0;
    if (sealed && undisturbed && input_name == "in.bin.enc") {
        Require(code == 0, "a file sealed with its passphrase decrypts");
        Require(fake.files[output_name].bytes == body, "the plaintext comes back bit for bit");
    }
    return 0;
}
