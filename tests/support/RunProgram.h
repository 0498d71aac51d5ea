// Runs a built executable as a user would: arguments, standard input on a pipe, a working folder.
#pragma once

#include <string>
#include <vector>

namespace vorrel::test {

struct ProgramResult {
    int exit_code = -1;  // 128 + n when ended by signal n
    std::string out, err;
};

/// Runs program with args in folder, writing input to its standard input pipe and then closing it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::string& folder);

}  // namespace vorrel::test
