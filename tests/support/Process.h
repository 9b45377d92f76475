#pragma once
#include <map>
#include <string>
#include <vector>

namespace hm::test {

struct ProcessResult {
    int exitCode = -1;  // the exit status, or 128 + signal when the process was killed
    std::string out;
    std::string err;
    // The standard output split at line feeds (no trailing empty line).
    std::vector<std::string> Lines() const;
};

// Runs a program with the given arguments (no shell), extra environment variables on top of ours, and
// no standard input; waits for it and collects both output streams.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {});

#ifdef HM_PROGRAM_PATH
inline ProcessResult RunHollowmere(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env = {}) {
    return RunProcess(HM_PROGRAM_PATH, args, env);
}
#endif

}  // namespace hm::test
