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

uint8_t ModeFromArgument(std::string_view argument) noexcept {
    return argument == kCbcOption ? uint8_t{cmCBC} : uint8_t{cmCFBblock};
}

}  // namespace vorrel
