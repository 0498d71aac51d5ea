// vorrel-selftest: every algorithm of this build against its known answers, one line each.
#include <string>
#include <vector>

#include "ciphers/Algorithms.h"
#include "command/ExitCodes.h"
#include "command/SelfTestReport.h"
#include "command/ToolInfo.h"
#include "command/platform/Start.h"

int main(int argc, char** argv) {
    return vorrel::RunTool(argc, argv, [](const std::vector<std::string>& args, vorrel::Platform& platform) {
        // Declared first, so it outlives everything below, the report included.
        const vorrel::AlgorithmsScope algorithms;
        // takes_quiet keeps its default of false, so -q is refused here as an invalid option.
        static constexpr vorrel::ToolHelp kHelp{
            "vorrel-selftest", "",
            "Runs the self-test of every cipher class and of SHA-1 and prints one line each;\n"
            "exits with 0 when every line says ok, with 1 when any says FAILED.\n",
            false};
        const vorrel::ToolArguments line = vorrel::ReadToolArguments(args, kHelp, platform);
        // Set when the line was answered by help, version or a usage error; no self-test runs
        // then.
        if (line.exit_code) return *line.exit_code;
        // The tool takes no operands; only the first one given is named in the error.
        if (!line.operands.empty())
            return vorrel::ToolUsageError(platform, kHelp.tool, "extra operand '" + line.operands.front() + "'",
                                          vorrel::kExitUsage);
        return vorrel::RunSelfTestReport(platform);
    });
}
