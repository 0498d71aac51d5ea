// vorrel-selftest: every algorithm of this build against its known answers, one line each.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/SelfTestReport.h"
#include "command/ToolInfo.h"
#include "command/platform/Start.h"

int main(int argc, char** argv) {
    return vorrel::RunTool(argc, argv, [](const std::vector<std::string>& args, vorrel::Platform& platform) {
        const vorrel::AlgorithmsScope algorithms;
        static constexpr vorrel::ToolHelp kHelp{
            "vorrel-selftest", "",
            "Runs the self-test of every cipher class and of SHA-1 and prints one line each;\n"
            "exits with 0 when every line says ok, with 1 when any says FAILED.\n",
            false};
        if (const auto answered = vorrel::AnswerHelpOrVersion(args, kHelp, platform)) return *answered;
        if (!args.empty()) {
            platform.WriteErrorText("vorrel-selftest: unexpected argument '" + args.front() +
                                    "'; try 'vorrel-selftest --help'\n");
            return 1;
        }
        return vorrel::RunSelfTestReport(platform);
    });
}
