// The fixed texts of the tools, their platform and the page; users and scripts match them literally.
#pragma once

namespace vorrel {

// Shown by the platform as well as by the runs.
inline constexpr const char* kMessageCaption = "ERROR";
inline constexpr const char* kCannotOpenFile = "Cannot open file ";
inline constexpr const char* kCannotCreateFile = "Cannot create file ";
inline constexpr const char* kRandomUnavailable = "Random source unavailable";
inline constexpr const char* kMessageOutOfMemory = "Out of memory";
inline constexpr const char* kMessageUnexpectedFailure = "Unexpected failure";
inline constexpr const char* kMessagePassphraseTooLong =
    "Passphrase too long: more than 1048576 bytes before the line break";

// The runs
inline constexpr const char* kMessageInputMissing = "Infile file doesn't exist";
inline constexpr const char* kMessageUnknownCipher = "Unknown cipher. Please check it";
inline constexpr const char* kMessageWrongPassphrase = "Incorrect passphrase";
inline constexpr const char* kMessageNoMatch = "no option and mode matches this passphrase";
inline constexpr const char* kPrompt = "Please insert the decrypt password now:";
/// How messages name standard output when it is the plaintext's (vorrel -c).
inline constexpr const char* kStandardOutputName = "standard output";

// vorrel-encrypt
inline constexpr const char* kEncryptPrompt = "Please insert the encrypt password now:";
inline constexpr const char* kRepeatPrompt = "Please repeat the encrypt password:";
inline constexpr const char* kConfirmEmptyPrompt = "The passphrase is empty. Type yes to encrypt without one:";
inline constexpr const char* kMessagePassphrasesDiffer = "The passphrases do not match";
inline constexpr const char* kMessageEmptyRefused = "Empty passphrase refused";
inline constexpr const char* kMessageEmptyFromPipe = "Empty passphrase refused: it can be confirmed only on a terminal";

}  // namespace vorrel
