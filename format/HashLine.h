// Hash lines: what a passphrase search needs from a file, as one line of text and nothing of its body.
//
//   $vorrel$1$<32 hex digits: the 16-byte verifier>$<the file's name, escaped>
//
// The name keeps the bytes A-Z a-z 0-9 - . _ ~ / and writes every other byte as %XX (two hex digits), so a
// line holds no space, quote, colon, comma, semicolon, dollar sign past the fields, control or non-ASCII
// byte: it survives copy and paste, e-mail and spreadsheets (it starts with '$', never a formula's '=', '+',
// '-' or '@'), and ":" can follow it in "line:passphrase" output. The name is only a label; it may be empty.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/FileFormat.h"

namespace vorrel {

inline constexpr std::string_view kHashLinePrefix = "$vorrel$1$";
/// The longest line read: a 4096-byte name, every byte escaped, fits.
inline constexpr std::size_t kMaxHashLineBytes = 16384;

/// The line for a file's verifier and name (no line break).
[[nodiscard]] std::string FormatHashLine(const std::array<uint8_t, kVerifierSize>& verifier, std::string_view name);

struct HashLine {
    std::array<uint8_t, kVerifierSize> verifier{};
    std::string name;  ///< unescaped
    std::string text;  ///< the line as read, without the spaces, tabs and CR around it
};

/// Reads one line (without its LF). Spaces, tabs and a CR around it are dropped; a line that is then empty
/// or starts with '#' holds nothing (line stays empty). Returns the reason a line is not a hash line, or an
/// empty text. Hex digits may be of either case.
[[nodiscard]] std::string ParseHashLine(std::string_view raw, std::optional<HashLine>& line);

}  // namespace vorrel
