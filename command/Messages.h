// The command's fixed texts; users and scripts match them literally.
#pragma once

namespace vorrel {

// Changing a character here can break scripts that compare the output.
inline constexpr const char* kMessageCaption = "ERROR";
// Goes with exit code 2 in both the encrypting and the identifying run.
inline constexpr const char* kMessageInputMissing = "Infile file doesn't exist";
inline constexpr const char* kMessageUnknownCipher = "Unknown cipher. Please check it";
inline constexpr const char* kMessageWrongPassphrase = "Incorrect passphrase";
inline constexpr const char* kMessageNoMatch = "no option and mode matches this passphrase";
// Has no line break of its own; the identifying run appends one.
inline constexpr const char* kPrompt = "Please insert the decrypt password now:";
// Ends in a space, as does the next text, so a file name can be appended directly.
inline constexpr const char* kCannotOpenFile = "Cannot open file ";
inline constexpr const char* kCannotCreateFile = "Cannot create file ";

}  // namespace vorrel
