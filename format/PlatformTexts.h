// The fixed texts the platform itself shows; users and scripts match them literally.
#pragma once

namespace vorrel {

inline constexpr const char* kMessageCaption = "ERROR";
inline constexpr const char* kCannotOpenFile = "Cannot open file ";
inline constexpr const char* kCannotCreateFile = "Cannot create file ";
inline constexpr const char* kRandomUnavailable = "Random source unavailable";
inline constexpr const char* kMessageOutOfMemory = "Out of memory";
inline constexpr const char* kMessageUnexpectedFailure = "Unexpected failure";
inline constexpr const char* kMessagePassphraseTooLong =
    "Passphrase too long: more than 1048576 bytes before the line break";

}  // namespace vorrel
