// vorrel-selftest: every algorithm of this build against its known answers, one line each.
#include "ciphers/Algorithms.h"
#include "command/SelfTestReport.h"

int main() {
    vorrel::AlgorithmsScope algorithms;
    const std::unique_ptr<vorrel::Platform> platform = vorrel::CreateSystemPlatform();
    return vorrel::RunSelfTestReport(*platform);
}
