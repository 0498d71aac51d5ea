// The passphrase line rule, apart from where the bytes come from.
#pragma once

#include "framework/SecureMemory.h"

namespace vorrel {

class ByteSource {
public:
    static constexpr int kEnd = -1;
    static constexpr int kInterrupted = -2;
    static constexpr int kError = -3;
    virtual ~ByteSource() = default;
    /// The next byte (0..255), or kEnd, kInterrupted or kError.
    [[nodiscard]] virtual int Next() = 0;
};

enum class LineOutcome { kDone, kInterrupted, kError };

/// Every byte before the first CR or LF or the end of input (code 26 counts as the end); nothing is
/// trimmed and there is no limit. After a CR the rest of the line, up to and including the next LF, is
/// consumed and discarded.
[[nodiscard]] LineOutcome ReadPassphraseLine(ByteSource& source, SecureBytes& passphrase);

}  // namespace vorrel
