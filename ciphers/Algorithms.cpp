// The built-in cipher classes: one line each, in registration order.
#include "ciphers/Algorithms.h"

#include "ciphers/Blowfish.h"
#include "ciphers/Cast128.h"
#include "ciphers/Cast256.h"
#include "ciphers/DES.h"
#include "ciphers/Gost.h"
#include "ciphers/Ice.h"
#include "ciphers/Mars.h"
#include "ciphers/Misty1.h"
#include "ciphers/RC2.h"
#include "ciphers/RC4.h"
#include "ciphers/RC5.h"
#include "ciphers/RC6.h"
#include "ciphers/Rijndael.h"
#include "ciphers/Twofish.h"
#include "framework/Registry.h"

namespace vorrel {

// Keeps the built-in ciphers in one constant table and passes its entries, in order, to the
// registry; the scope object ties filling and clearing to its own lifetime.
std::span<const TCF_cipherclass* const> BuiltInCipherClasses() noexcept {
    static constexpr const TCF_cipherclass* kClasses[] = {
        &TCF_blowfish::Class, &TCF_cast128::Class, &TCF_cast256::Class, &TCF_des::Class,  &TCF_3des::Class,
        &TCF_gost::Class,     &TCF_ice::Class,     &TCF_thinice::Class, &TCF_ice2::Class, &TCF_mars::Class,
        &TCF_misty1::Class,   &TCF_rc2::Class,     &TCF_rc4::Class,     &TCF_rc5::Class,  &TCF_rc6::Class,
        &TCF_rijndael::Class, &TCF_twofish::Class,
    };
    // The span only points at the array, which must stay static to outlive this call.
    return kClasses;
}

// The framework goes first because it empties the registry: run after the loop, it would drop the
// ciphers just registered.
void StartUpAlgorithms() {
    StartUpFramework();
    for (const TCF_cipherclass* class_ref : BuiltInCipherClasses()) RegisterCipher(*class_ref);
}

AlgorithmsScope::AlgorithmsScope() { StartUpAlgorithms(); }
// Scopes are not counted, so the end of an inner one also empties the registry for the outer.
AlgorithmsScope::~AlgorithmsScope() { ClearRegistry(); }

}  // namespace vorrel
