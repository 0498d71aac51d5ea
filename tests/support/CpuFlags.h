// The CPU features the kernel lists in /proc/cpuinfo, read apart from the library's own detection, so that
// a hardware-path test fails rather than skips when the CPU has the instructions.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vorrel::test {

/// Whether the first "flags" line lists `flag`; nullopt where there is no such line to read.
inline std::optional<bool> CpuInfoListsFlag(const std::string& flag) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream flags(line);
        for (std::string word; flags >> word;)
            if (word == flag) return true;
        return false;
    }
    return std::nullopt;
}

}  // namespace vorrel::test
