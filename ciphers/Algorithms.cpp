#include "ciphers/Algorithms.h"

#include "ciphers/Blowfish.h"
#include "ciphers/Cast128.h"
#include "ciphers/Cast256.h"
#include "framework/Registry.h"

namespace vorrel {

void StartUpAlgorithms() {
    StartUpFramework();
    RegisterCipher(ClassOf<TCF_blowfish>(), true);
    RegisterCipher(ClassOf<TCF_cast128>(), true);
    RegisterCipher(ClassOf<TCF_cast256>(), true);
}

AlgorithmsScope::AlgorithmsScope() { StartUpAlgorithms(); }
AlgorithmsScope::~AlgorithmsScope() { ClearRegistry(); }

}  // namespace vorrel
