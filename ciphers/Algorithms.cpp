#include "ciphers/Algorithms.h"

#include "ciphers/Blowfish.h"
#include "ciphers/RC2.h"
#include "ciphers/RC5.h"
#include "ciphers/RC6.h"
#include "framework/Registry.h"

namespace vorrel {

void StartUpAlgorithms() {
    StartUpFramework();
    RegisterCipher(ClassOf<TCF_blowfish>(), true);
    RegisterCipher(ClassOf<TCF_rc2>(), true);
    RegisterCipher(ClassOf<TCF_rc5>(), true);
    RegisterCipher(ClassOf<TCF_rc6>(), true);
}

AlgorithmsScope::AlgorithmsScope() { StartUpAlgorithms(); }
AlgorithmsScope::~AlgorithmsScope() { ClearRegistry(); }

}  // namespace vorrel
