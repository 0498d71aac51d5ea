// vorrel-selftest: every algorithm of this build against its known answers, one line each.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/SelfTestReport.h"
#include "command/platform/Start.h"

int main(int argc, char** argv) {
    return vorrel::RunTool(argc, argv, [](const std::vector<std::string>&, vorrel::Platform& platform) {
        const vorrel::AlgorithmsScope algorithms;
        return vorrel::RunSelfTestReport(platform);
    });
}
