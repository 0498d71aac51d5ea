#include "ciphers/Algorithms.h"

#include "ciphers/Blowfish.h"
#include "ciphers/DES.h"
#include "framework/Registry.h"

namespace vorrel {

void StartUpAlgorithms() {
    StartUpFramework();
    RegisterCipher(ClassOf<TCF_blowfish>(), true);
    RegisterCipher(ClassOf<TCF_des>(), true);
    RegisterCipher(ClassOf<TCF_3des>(), true);
}

AlgorithmsScope::AlgorithmsScope() { StartUpAlgorithms(); }
AlgorithmsScope::~AlgorithmsScope() { ClearRegistry(); }

}  // namespace vorrel
