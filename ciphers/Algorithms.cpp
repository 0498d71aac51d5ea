#include "ciphers/Algorithms.h"

#include "ciphers/Blowfish.h"
#include "ciphers/Ice.h"
#include "framework/Registry.h"

namespace vorrel {

void StartUpAlgorithms() {
    StartUpFramework();
    RegisterCipher(ClassOf<TCF_blowfish>(), true);
    RegisterCipher(ClassOf<TCF_ice>(), true);
    RegisterCipher(ClassOf<TCF_thinice>(), true);
    RegisterCipher(ClassOf<TCF_ice2>(), true);
}

AlgorithmsScope::AlgorithmsScope() { StartUpAlgorithms(); }
AlgorithmsScope::~AlgorithmsScope() { ClearRegistry(); }

}  // namespace vorrel
