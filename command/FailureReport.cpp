#include "command/FailureReport.h"

#include <new>

#include "command/ExitCodes.h"

namespace vorrel {

int RunWithFailureReport(const std::function<int(const std::vector<std::string>&, Platform&)>& run,
                         const std::vector<std::string>& args, Platform& platform, ReportTo report_to) {
    auto report = [&](const std::string& text) {
        if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
        if (report_to == ReportTo::kError) {
            platform.WriteErrorText(text);
        } else {
            platform.WriteText(text);
        }
        return kExitFailure;
    };
    try {
        return run(args, platform);
    } catch (const Exception& e) {
        return report(std::string("Exception ") + e.ClassName() + ": " + e.what() + "\n");
    } catch (const std::bad_alloc&) {
        throw;  // reported by the start-up once unwinding has freed the run's memory and files
    } catch (const std::exception& e) {
        return report(std::string("Exception: ") + e.what() + "\n");
    }
}

}  // namespace vorrel
