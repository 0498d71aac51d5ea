// Decrypting one identified file: the verifier, the keying and the body through the pipeline. The vorrel
// command and vorrel-recover both decrypt through this one unit; each brings its own output and progress.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "command/Pipeline.h"
#include "command/Progress.h"
#include "command/platform/Platform.h"
#include "framework/Cipher.h"

namespace vorrel {

struct DecryptOutcome {
    int code = 0;        ///< kExitOk, kExitWrongPassphrase (the verifier does not fit), or 128 + a signal
    uint64_t bytes = 0;  ///< plaintext bytes the output took
};

/// Where the plaintext goes, asked for only once the verifier fits and the body is keyed: nothing is made
/// for a wrong passphrase, and the passphrase is no longer read when it is called (the caller may wipe it
/// there). The stream must outlive the call to DecryptFile.
using OpenPlaintext = std::function<Stream&()>;

/// Reads the verifier from input (opened, at its start), keys cipher `id` (which the build must have) from
/// the passphrase with the mode value and, when the verifier fits, decrypts the body into the stream
/// `output` gives, reporting each slice to progress. The body takes the form ChooseBody gives for the input's
/// size and the settings (settings.quiet is for the caller's progress). Signals are the platform's. Every
/// instance is wiped before it returns; read and write failures throw as RunBody's.
[[nodiscard]] DecryptOutcome DecryptFile(Platform& platform, Stream& input, int32_t id, uint8_t mode,
                                         std::span<const uint8_t> passphrase, const OpenPlaintext& output,
                                         const BodySettings& settings, BodyProgress& progress);

/// A fresh instance of cipher `id` keyed from the passphrase with the mode value, when the verifier read
/// from input (at its start) fits; otherwise null, and nothing keyed is left. Null also for an Id without
/// a class.
[[nodiscard]] std::unique_ptr<TCF_cipher> KeyFromVerifier(Stream& input, int32_t id, uint8_t mode,
                                                          std::span<const uint8_t> passphrase);

}  // namespace vorrel
