// The module's C interface for the page's worker and the node tests: one session per module instance.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/WebSession.h"

namespace {

vorrel::web::DecryptSession& Session() {
    static vorrel::web::DecryptSession session;
    return session;
}

int32_t Code(vorrel::web::Outcome outcome) { return static_cast<int32_t>(outcome); }

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE uint8_t* vorrel_alloc(std::size_t n) { return static_cast<uint8_t*>(std::malloc(n)); }

EMSCRIPTEN_KEEPALIVE void vorrel_free(uint8_t* p, std::size_t n) {
    if (p != nullptr) vorrel::SecureWipe(p, n);
    std::free(p);
}

EMSCRIPTEN_KEEPALIVE const char* vorrel_option_name(int32_t index) { return vorrel::web::OptionName(index); }

/// 1 when the option's class exists (the table also holds "/idea", which the command refuses).
EMSCRIPTEN_KEEPALIVE int32_t vorrel_option_usable(int32_t index) {
    const char* name = vorrel::web::OptionName(index);
    return name != nullptr && vorrel::web::HasCipherClass(name) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* vorrel_message(int32_t outcome) {
    return vorrel::web::OutcomeMessage(static_cast<vorrel::web::Outcome>(outcome));
}

EMSCRIPTEN_KEEPALIVE const char* vorrel_output_name(const char* input) {
    static std::string name;
    name = vorrel::web::OutputName(input);
    return name.c_str();
}

EMSCRIPTEN_KEEPALIVE std::size_t vorrel_head_bytes() { return vorrel::web::kHeadBytes; }

/// head: the file's first bytes (at most vorrel_head_bytes), whole: 1 when that is the whole file. Writes
/// option index and mode of each match into pairs (room for max_matches) and RC4's settled mode (an
/// Rc4Mode) into rc4; returns the count. The passphrase bytes are wiped.
EMSCRIPTEN_KEEPALIVE int32_t vorrel_identify(uint8_t* passphrase, std::size_t passphrase_size, const uint8_t* head,
                                             std::size_t head_size, int32_t whole, int32_t* pairs,
                                             std::size_t max_matches, int32_t* rc4) {
    std::array<vorrel::web::Match, 64> matches{};
    const vorrel::web::Identification found =
        vorrel::web::Identify({passphrase, passphrase_size}, {head, head_size}, whole != 0,
                              std::span(matches).first(std::min(max_matches, matches.size())));
    for (std::size_t i = 0; i < found.count; ++i) {
        pairs[2 * i] = matches[i].option_index;
        pairs[2 * i + 1] = matches[i].mode;
    }
    *rc4 = static_cast<int32_t>(found.rc4);
    return static_cast<int32_t>(found.count);
}

/// input_size as a double: file sizes beyond 4 GiB pass exactly up to 2^53.
EMSCRIPTEN_KEEPALIVE int32_t vorrel_start(const char* option, int32_t cbc, uint8_t* passphrase,
                                          std::size_t passphrase_size, double input_size) {
    return Code(Session().Start(option, cbc != 0, {passphrase, passphrase_size},
                                input_size > 0 ? static_cast<uint64_t>(input_size) : 0));
}

/// After vorrel_start, before any feed: an Rc4Mode; for kCfb and kCbc the session now uses that mode.
EMSCRIPTEN_KEEPALIVE int32_t vorrel_settle_rc4(const uint8_t* head, std::size_t head_size, int32_t whole) {
    return static_cast<int32_t>(Session().SettleRc4({head, head_size}, whole != 0));
}
EMSCRIPTEN_KEEPALIVE int32_t vorrel_set_cbc(int32_t cbc) { return Code(Session().SetCbc(cbc != 0)); }
EMSCRIPTEN_KEEPALIVE int32_t vorrel_cbc() { return Session().Cbc() ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE uint8_t* vorrel_input_space() { return Session().InputSpace(); }
EMSCRIPTEN_KEEPALIVE std::size_t vorrel_max_chunk() { return vorrel::web::kMaxChunk; }
EMSCRIPTEN_KEEPALIVE int32_t vorrel_feed(std::size_t n) { return Code(Session().Feed(n)); }
EMSCRIPTEN_KEEPALIVE int32_t vorrel_finish() { return Code(Session().Finish()); }
EMSCRIPTEN_KEEPALIVE const uint8_t* vorrel_output() { return Session().Output().data(); }
EMSCRIPTEN_KEEPALIVE std::size_t vorrel_output_size() { return Session().Output().size(); }
EMSCRIPTEN_KEEPALIVE int32_t vorrel_percent() { return static_cast<int32_t>(Session().Percent()); }
EMSCRIPTEN_KEEPALIVE void vorrel_wipe() { Session().Wipe(); }

}  // extern "C"
