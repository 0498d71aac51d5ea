#include "format/CipherOptions.h"

#include "framework/BlockCipher.h"
#include "framework/Registry.h"

namespace vorrel {

int32_t SelectCipherId(std::string_view option) noexcept {
    for (const CipherOption& entry : kCipherOptions) {
        if (option == entry.option) return entry.id;
    }
    return 0;
}

std::string MakeOutputName(const std::string& input) {
    const auto dot = input.rfind('.');
    if (dot == std::string::npos) return {};
    std::string extension = input.substr(dot);
    if (extension.find_first_of("\\:") != std::string::npos) return {};
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (extension != ".ENC") return {};
    return input.substr(0, input.size() - 4);
}

std::string UsageText() {
    std::string text =
        "vorrel 1.0: decrypts a file written by the companion encryption tool\n"
        "ERROR:the correct syntax is: vorrel file.ext.enc /crypter [/cbc]\n"
        "the option /cbc is optional. But if you use the cbc mode you must set this.\n"
        "/cipher -->\n";
    for (const char* option :
         {"/blowfish", "/cast128", "/idea", "/cast256", "/des", "/3des", "/gost", "/ice", "/mars", "/misty1", "/rc2",
          "/rc4", "/rc5", "/rc6", "/rijndael", "/twofish", "/ice2", "/thinice"}) {
        text += option;
        text += '\n';
    }
    return text;
}

std::string MakeEncryptedName(const std::string& input) { return input + ".enc"; }

std::string EncryptUsageText() {
    std::string text =
        "vorrel-encrypt 1.0: encrypts a file in the format vorrel decrypts\n"
        "ERROR:the correct syntax is: vorrel-encrypt file.ext /crypter [/cbc]\n"
        "the option /cbc is optional. A file written with it must be decrypted with it.\n"
        "/cipher -->\n";
    for (const CipherOption& entry : kCipherOptions) {
        for (const TCF_cipherinfo* info = CipherRegistryHead(); info != nullptr; info = info->Next) {
            if (info->Id != entry.id) continue;
            text += entry.option;
            text += '\n';
            break;
        }
    }
    return text;
}

DecryptOptions ParseDecryptOptions(const std::vector<std::string>& args) {
    DecryptOptions options;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;
        if (arg == "--force") {
            options.force = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--stdout") {
            options.to_stdout = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg[1] == '-') {
            options.error = "unknown option '" + arg + "'";
        } else {
            for (std::size_t k = 1; k < arg.size() && options.error.empty(); ++k) {
                switch (arg[k]) {
                    case 'f': options.force = true; break;
                    case 'q': options.quiet = true; break;
                    case 'c': options.to_stdout = true; break;
                    case 'h': options.help = true; break;
                    case 'V': options.version = true; break;
                    default: options.error = "unknown option '-" + std::string(1, arg[k]) + "'";
                }
            }
        }
        if (!options.error.empty()) return options;
    }
    options.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return options;
}

std::string DecryptHelpText() {
    return UsageText() +
           "options, before the file:\n"
           "  -c, --stdout   write the plaintext to standard output, no file; progress only on a\n"
           "                 terminal's standard error; never to a terminal unless -f\n"
           "  -f, --force    replace an existing file.ext without asking\n"
           "  -q, --quiet    no progress\n"
           "  -h, --help     this text\n"
           "  -V, --version  the version\n"
           "  --             ends the options, for a file whose name begins with -\n"
           "On a terminal an existing file.ext is replaced only when you answer y; otherwise it is replaced\n"
           "with a notice on standard error. With -c a failure after the output began exits non-zero\n"
           "with a message on standard error: what went into the pipe is incomplete.\n";
}

bool IsYesAnswer(std::string_view answer) noexcept {
    const auto is = [&answer](std::size_t at, char lower) {
        return answer[at] == lower || answer[at] == static_cast<char>(lower - 'a' + 'A');
    };
    if (answer.size() == 1) return is(0, 'y');
    return answer.size() == 3 && is(0, 'y') && is(1, 'e') && is(2, 's');
}

uint8_t ModeFromArgument(std::string_view argument) noexcept {
    return argument == kCbcOption ? uint8_t{cmCBC} : uint8_t{cmCFBblock};
}

}  // namespace vorrel
