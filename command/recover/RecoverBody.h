// What vorrel-recover adds to decrypting a file (command/DecryptFile.h): the body's threads within a job's
// share, and the head of a body for choosing between RC4's two modes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "command/Pipeline.h"
#include "command/platform/Platform.h"

namespace vorrel::recover {

/// The body settings of a file that may use `threads` threads, the caller's own included: a large input
/// takes vorrel's read-ahead, writer and parallel workers within that number, anything else the sequential
/// loop on the caller's thread.
[[nodiscard]] BodySettings BodySettingsForThreads(unsigned threads);

/// Decrypts the first `limit` bytes of the body of the file read from `input` (or all of a shorter one) as
/// the body loop would, into `plain`; `whole_body` tells whether that was all of it. False when the verifier
/// does not fit. For choosing between two modes before anything is written.
[[nodiscard]] bool DecryptBodyHead(Stream& input, int32_t id, uint8_t mode, std::span<const uint8_t> passphrase,
                                   std::size_t limit, std::vector<uint8_t>& plain, bool& whole_body);

}  // namespace vorrel::recover
