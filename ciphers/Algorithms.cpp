/*
 * Fills the one shared cipher registry and empties it again. StartUpAlgorithms resets it through
 * StartUpFramework before adding any class, so a repeated start does not pile up entries.
 * AlgorithmsScope ties filling and clearing to an object's lifetime; if two scopes overlap, the
 * first to end clears the registry for both.
 */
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

void StartUpAlgorithms() {
    StartUpFramework();
    RegisterCipher(ClassOf<TCF_blowfish>(), true);
    RegisterCipher(ClassOf<TCF_cast128>(), true);
    RegisterCipher(ClassOf<TCF_cast256>(), true);
    RegisterCipher(ClassOf<TCF_des>(), true);
    RegisterCipher(ClassOf<TCF_3des>(), true);
    RegisterCipher(ClassOf<TCF_gost>(), true);
    RegisterCipher(ClassOf<TCF_ice>(), true);
    RegisterCipher(ClassOf<TCF_thinice>(), true);
    RegisterCipher(ClassOf<TCF_ice2>(), true);
    RegisterCipher(ClassOf<TCF_mars>(), true);
    RegisterCipher(ClassOf<TCF_misty1>(), true);
    RegisterCipher(ClassOf<TCF_rc2>(), true);
    // The flag tells block ciphers from stream ciphers; RC4 is the only entry here without blocks
    // and modes.
    RegisterCipher(ClassOf<TCF_rc4>(), false);
    RegisterCipher(ClassOf<TCF_rc5>(), true);
    RegisterCipher(ClassOf<TCF_rc6>(), true);
    RegisterCipher(ClassOf<TCF_rijndael>(), true);
    RegisterCipher(ClassOf<TCF_twofish>(), true);
}

AlgorithmsScope::AlgorithmsScope() { StartUpAlgorithms(); }
AlgorithmsScope::~AlgorithmsScope() { ClearRegistry(); }

}  // namespace vorrel
