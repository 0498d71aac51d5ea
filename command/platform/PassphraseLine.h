// The passphrase line rule, apart from where the bytes come from.
#pragma once

#include <cstddef>

#include "framework/Cipher.h"
#include "framework/SecureMemory.h"

namespace vorrel {

/// The longest passphrase line kept: every line a person could type fits, and input that never ends a
/// line (a device, an endless pipe) stops here instead of growing memory without bound.
inline constexpr std::size_t kMaxPassphraseBytes = std::size_t{1} << 20;

/// Standard input held a line longer than kMaxPassphraseBytes.
class EPassphraseTooLong : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EPassphraseTooLong"; }
};

class ByteSource {
public:
    static constexpr int kEnd = -1;
    static constexpr int kInterrupted = -2;
    static constexpr int kError = -3;
    virtual ~ByteSource() = default;
    /// The next byte (0..255), or kEnd, kInterrupted or kError.
    [[nodiscard]] virtual int Next() = 0;
};

enum class LineOutcome { kDone, kInterrupted, kError, kTooLong };

/// Every byte before the first CR or LF or the end of input (code 26 counts as the end); nothing is
/// trimmed. After a CR the rest of the line, up to and including the next LF or code 26, is consumed and
/// discarded. A line with more than kMaxPassphraseBytes bytes before its end gives kTooLong and an empty
/// passphrase, having read one byte past the limit and no further.
[[nodiscard]] LineOutcome ReadPassphraseLine(ByteSource& source, SecureBytes& passphrase);

}  // namespace vorrel
