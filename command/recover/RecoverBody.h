// Decrypting one identified file: the one place vorrel-recover reaches the decryption body, so a change of
// the body pipeline changes only this unit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "command/platform/Platform.h"

namespace vorrel::recover {

struct BodyOutcome {
    int code = 0;        ///< kExitOk, kExitWrongPassphrase (the verifier no longer fits), or 128 + a signal
    uint64_t bytes = 0;  ///< plaintext bytes written
};

/// Reads the verifier of the input (opened, at its start), keys cipher `id` from the passphrase in the mode value and
/// decrypts the body into `output`, which the caller commits. `threads` is what the body may use, the caller's own
/// included: a large input takes vorrel's read-ahead, writer and parallel workers within that number, anything else the
/// sequential loop on the caller's thread. Failures throw as in vorrel.
[[nodiscard]] BodyOutcome DecryptIdentifiedFile(Platform& platform, Stream& input, int32_t id, uint8_t mode,
                                                std::span<const uint8_t> passphrase, Stream& output, unsigned threads);

/// Decrypts the first `limit` bytes of the body of the file read from `input` (or all of a shorter one) as
/// the body loop would, into `plain`; `whole_body` tells whether that was all of it. False when the verifier
/// does not fit. For choosing between two modes before anything is written.
[[nodiscard]] bool DecryptBodyHead(Stream& input, int32_t id, uint8_t mode, std::span<const uint8_t> passphrase,
                                   std::size_t limit, std::vector<uint8_t>& plain, bool& whole_body);

}  // namespace vorrel::recover
