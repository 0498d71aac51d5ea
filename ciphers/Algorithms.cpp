#include "ciphers/Algorithms.h"

#include "ciphers/Blowfish.h"
#include "ciphers/Gost.h"
#include "ciphers/Misty1.h"
#include "framework/Registry.h"

namespace vorrel {

void StartUpAlgorithms() {
    StartUpFramework();
    RegisterCipher(ClassOf<TCF_blowfish>(), true);
    RegisterCipher(ClassOf<TCF_gost>(), true);
    RegisterCipher(ClassOf<TCF_misty1>(), true);
}

AlgorithmsScope::AlgorithmsScope() { StartUpAlgorithms(); }
AlgorithmsScope::~AlgorithmsScope() { ClearRegistry(); }

}  // namespace vorrel
