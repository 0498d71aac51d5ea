#include "command/platform/PassphraseLine.h"

namespace vorrel {

namespace {

constexpr int kCR = 13;
constexpr int kLF = 10;
constexpr int kEndOfFileChar = 26;

LineOutcome OutcomeOf(int c) {
    if (c == ByteSource::kInterrupted) return LineOutcome::kInterrupted;
    if (c == ByteSource::kError) return LineOutcome::kError;
    return LineOutcome::kDone;
}

}  // namespace

LineOutcome ReadPassphraseLine(ByteSource& source, SecureBytes& passphrase) {
    passphrase.clear();
    int c = source.Next();
    while (c >= 0 && c != kCR && c != kLF && c != kEndOfFileChar) {
        if (passphrase.size() == kMaxPassphraseBytes) {
            passphrase.clear();
            return LineOutcome::kTooLong;
        }
        passphrase.push_back(static_cast<uint8_t>(c));
        c = source.Next();
    }
    if (c == kCR) {
        do c = source.Next();
        while (c >= 0 && c != kLF && c != kEndOfFileChar);
    }
    return OutcomeOf(c);
}

}  // namespace vorrel
