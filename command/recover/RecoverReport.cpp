#include "command/recover/RecoverReport.h"

#include <array>

namespace vorrel::recover {

namespace {

// Length of the valid UTF-8 sequence at i, or 0 when the byte there does not start one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    std::size_t length = 0;
    uint32_t code = 0;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        code = b & 0x1FU;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        code = b & 0x0FU;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        code = b & 0x07U;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0U) != 0x80U) return 0;
        code = (code << 6) | (byte(i + k) & 0x3FU);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    static constexpr std::array<uint32_t, 5> kMinimum = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

std::string Hex(unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int d = digits - 1; d >= 0; --d, value >>= 4) text[static_cast<std::size_t>(d)] = kDigits[value & 0xFU];
    return text;
}

std::string OptionText(const FileResult& result) { return result.option + (result.cbc ? " /cbc" : ""); }

}  // namespace

const char* StatusName(FileStatus status) noexcept {
    switch (status) {
        case FileStatus::kRecovered: return "recovered";
        case FileStatus::kSkipped: return "skipped";
        case FileStatus::kAmbiguous: return "ambiguous";
        case FileStatus::kNoMatch: return "no-match";
        case FileStatus::kFailed: break;
    }
    return "failed";
}

std::string JsonString(const std::string& bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = Utf8Length(bytes, i);
        if (length == 0) {
            out += "\\udc" + Hex(b, 2);
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(bytes, i, length);
        } else if (b == '"') {
            out += "\\\"";
        } else if (b == '\\') {
            out += "\\\\";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\u" + Hex(b, 4);
        } else {
            out += static_cast<char>(b);
        }
        i += length;
    }
    return out + "\"";
}

std::string ReportLine(const FileResult& result) {
    const bool has_option = !result.option.empty();
    return "{\"path\":" + JsonString(result.path) + ",\"status\":\"" + StatusName(result.status) +
           "\",\"option\":" + (has_option ? JsonString(result.option) : "null") +
           ",\"cbc\":" + (has_option ? (result.cbc ? "true" : "false") : "null") +
           ",\"output\":" + (result.output.empty() ? "null" : JsonString(result.output)) +
           ",\"bytes\":" + std::to_string(result.bytes) + ",\"message\":" + JsonString(result.message) +
           (!result.piped              ? ""
            : result.command_exit >= 0 ? ",\"command\":{\"exit\":" + std::to_string(result.command_exit) + "}"
                                       : ",\"command\":{\"signal\":" + std::to_string(result.command_signal) + "}") +
           "}";
}

std::string ConsoleLines(const FileResult& result, bool dry_run) {
    switch (result.status) {
        case FileStatus::kRecovered:
            return std::string(dry_run ? "would recover " : "recovered ") + result.path +
                   (result.piped ? " -> piped as " : " -> ") + result.output + " (" + OptionText(result) + ")\n";
        case FileStatus::kSkipped: return "skipped " + result.path + ": " + result.message + "\n";
        case FileStatus::kAmbiguous: {
            std::string text = "ambiguous " + result.path + ": " + result.message + "; one of these decrypts it:\n";
            for (const std::string& command : result.commands) text += "  " + command + "\n";
            return text;
        }
        case FileStatus::kNoMatch: return "no-match " + result.path + ": " + result.message + "\n";
        case FileStatus::kFailed: break;
    }
    return "failed " + result.path + ": " + result.message + "\n";
}

void Tally::Add(const FileResult& result) {
    ++counts[static_cast<int>(result.status)];
    bytes += result.bytes;
    if (result.status == FileStatus::kFailed) failures.push_back(result.path + ": " + result.message);
}

std::string SummaryText(const Tally& tally, bool dry_run) {
    std::string text = std::string(dry_run ? "would recover " : "recovered ") + std::to_string(tally.counts[0]) +
                       ", skipped " + std::to_string(tally.counts[1]) + ", ambiguous " +
                       std::to_string(tally.counts[2]) + ", no-match " + std::to_string(tally.counts[3]) + ", failed " +
                       std::to_string(tally.counts[4]) + "\n";
    for (const std::string& failure : tally.failures) text += "  failed: " + failure + "\n";
    return text;
}

}  // namespace vorrel::recover
