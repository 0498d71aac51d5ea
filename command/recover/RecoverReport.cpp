#include "command/recover/RecoverReport.h"

#include <algorithm>
#include <array>

namespace vorrel::recover {

namespace {

// Length of the valid UTF-8 sequence at i, or 0 when the byte there does not start one.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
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

// A valid sequence that is still a control: C1 (U+0080-U+009F, which some terminals take as CSI and the
// like), the marks and overrides that reorder what a line shows, and the line and paragraph separators.
bool ControlSequence(std::string_view s, std::size_t i, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (length == 2) return (byte(0) == 0xC2 && byte(1) <= 0x9F) || (byte(0) == 0xD8 && byte(1) == 0x9C);
    if (length != 3 || byte(0) != 0xE2) return false;
    const unsigned second = byte(1), third = byte(2);
    return (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xA8 && third <= 0xAE))) ||
           (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// Reads ReportLine's pieces back, in its order.
class LineReader {
public:
    explicit LineReader(std::string_view line) : line_(line) {}

    bool Literal(std::string_view text) {
        if (line_.substr(at_, text.size()) != text) return false;
        at_ += text.size();
        return true;
    }
    bool End() const { return at_ == line_.size(); }

    bool String(std::string& out) {
        out.clear();
        if (!Literal("\"")) return false;
        while (at_ < line_.size()) {
            const char c = line_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= line_.size()) return false;
            const char e = line_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/': out += e; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    unsigned code = 0;
                    for (int k = 0; k < 4; ++k, ++at_) {
                        if (at_ >= line_.size()) return false;
                        const char h = line_[at_];
                        const int digit = h >= '0' && h <= '9'   ? h - '0'
                                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                                 : -1;
                        if (digit < 0) return false;
                        code = code * 16 + static_cast<unsigned>(digit);
                    }
                    // ASCII controls, and the lone surrogates that stand for bytes outside UTF-8.
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code >= 0xDC80 && code <= 0xDCFF) {
                        out += static_cast<char>(code - 0xDC00);
                    } else {
                        return false;
                    }
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    // A string or null (empty).
    bool OptionalString(std::string& out) {
        out.clear();
        return Literal("null") || String(out);
    }

    bool Number(uint64_t& out) {
        out = 0;
        const std::size_t start = at_;
        while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9' && at_ - start < 20)
            out = out * 10 + static_cast<uint64_t>(line_[at_++] - '0');
        return at_ > start;
    }

private:
    std::string_view line_;
    std::size_t at_ = 0;
};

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

namespace {

// Whether DisplayText writes an escape for the byte or sequence at i; length is Utf8Length's.
bool Escaped(std::string_view bytes, std::size_t i, std::size_t length) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    return length == 0 || (length == 1 && (b < 0x20 || b == 0x7F)) || ControlSequence(bytes, i, length);
}

// A shell command as it can be pasted, when nothing in it needs an escape; else as DisplayText shows it.
std::string CommandText(const std::string& command) {
    for (std::size_t i = 0; i < command.size();) {
        const std::size_t length = Utf8Length(command, i);
        if (Escaped(command, i, length)) return DisplayText(command);
        i += length;
    }
    return command;
}

}  // namespace

std::string DisplayText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t length = Utf8Length(bytes, i);
        const bool escaped = Escaped(bytes, i, length);
        if (length == 0) length = 1;
        if (escaped) {
            for (std::size_t k = 0; k < length; ++k) out += "\\x" + Hex(static_cast<unsigned char>(bytes[i + k]), 2);
        } else if (b == '\\') {
            out += "\\\\";
        } else {
            out.append(bytes, i, length);
        }
        i += length;
    }
    return out;
}

std::optional<FileResult> ParseReportLine(std::string_view line) {
    FileResult result;
    LineReader in(line);
    std::string status;
    if (!in.Literal("{\"path\":") || !in.String(result.path) || !in.Literal(",\"status\":") || !in.String(status))
        return std::nullopt;
    bool known = false;
    for (const FileStatus s : {FileStatus::kRecovered, FileStatus::kSkipped, FileStatus::kAmbiguous,
                               FileStatus::kNoMatch, FileStatus::kFailed}) {
        if (status == StatusName(s)) {
            result.status = s;
            known = true;
        }
    }
    if (!known || !in.Literal(",\"option\":") || !in.OptionalString(result.option) || !in.Literal(",\"cbc\":"))
        return std::nullopt;
    if (in.Literal("true")) {
        result.cbc = true;
    } else if (!in.Literal("false") && !in.Literal("null")) {
        return std::nullopt;
    }
    if (!in.Literal(",\"output\":") || !in.OptionalString(result.output) || !in.Literal(",\"bytes\":") ||
        !in.Number(result.bytes) || !in.Literal(",\"message\":") || !in.String(result.message) || !in.Literal("}") ||
        !in.End())
        return std::nullopt;
    return result;
}

void CarryEarlier(const FileResult& earlier, FileResult& skipped) {
    if (earlier.option.empty() || earlier.output != skipped.output) return;
    // What a dry run said was never written, and what this run says stands first.
    static constexpr std::string_view kDryRun = "dry run: nothing written";
    std::string notes = skipped.message;
    std::string_view rest = earlier.message;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find("; "), rest.size());
        const std::string_view note = rest.substr(0, end);
        if (note == kDryRun) return;
        if (note != skipped.message && !note.empty()) notes += std::string(notes.empty() ? "" : "; ").append(note);
        rest.remove_prefix(std::min(end + 2, rest.size()));
    }
    skipped.option = earlier.option;
    skipped.cbc = earlier.cbc;
    skipped.bytes = earlier.bytes;
    skipped.message = notes;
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
    const std::string path = DisplayText(result.path), message = DisplayText(result.message);
    switch (result.status) {
        case FileStatus::kRecovered:
            return std::string(dry_run ? "would recover " : "recovered ") + path +
                   (result.piped ? " -> piped as " : " -> ") + DisplayText(result.output) + " (" + OptionText(result) +
                   ")\n";
        case FileStatus::kSkipped: return "skipped " + path + ": " + message + "\n";
        case FileStatus::kAmbiguous: {
            std::string text = "ambiguous " + path + ": " + message + "; one of these decrypts it:\n";
            for (const std::string& command : result.commands) text += "  " + CommandText(command) + "\n";
            return text;
        }
        case FileStatus::kNoMatch: return "no-match " + path + ": " + message + "\n";
        case FileStatus::kFailed: break;
    }
    return "failed " + path + ": " + message + "\n";
}

void Tally::Add(const FileResult& result, std::size_t order) {
    ++counts[static_cast<int>(result.status)];
    bytes += result.bytes;
    if (result.status == FileStatus::kFailed)
        failures.emplace_back(order, DisplayText(result.path) + ": " + DisplayText(result.message));
}

std::string SummaryText(const Tally& tally, bool dry_run) {
    std::string text = std::string(dry_run ? "would recover " : "recovered ") + std::to_string(tally.counts[0]) +
                       ", skipped " + std::to_string(tally.counts[1]) + ", ambiguous " +
                       std::to_string(tally.counts[2]) + ", no-match " + std::to_string(tally.counts[3]) + ", failed " +
                       std::to_string(tally.counts[4]) + "\n";
    std::vector<std::pair<std::size_t, std::string>> failures = tally.failures;
    std::sort(failures.begin(), failures.end());
    for (const auto& [order, failure] : failures) text += "  failed: " + failure + "\n";
    return text;
}

}  // namespace vorrel::recover
