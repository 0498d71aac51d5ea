// Exit codes of the command; the README tables them.
#pragma once

namespace vorrel {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;  // also every failure through the general failure report
inline constexpr int kExitFailure = 1;
inline constexpr int kExitInputMissing = 2;
inline constexpr int kExitUnknownCipher = 3;
inline constexpr int kExitWrongPassphrase = 4;
inline constexpr int kExitNoMatch = 5;       // vorrel-identify: no option and mode fits the passphrase
inline constexpr int kExitSignalBase = 128;  // 128 + the signal number

// vorrel-encrypt
inline constexpr int kExitOutputExists = 6;
inline constexpr int kExitPassphraseMismatch = 7;
inline constexpr int kExitEmptyPassphrase = 8;

}  // namespace vorrel
