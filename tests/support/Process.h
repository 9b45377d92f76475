#pragma once
#include <map>
#include <string>
#include <vector>

namespace hm::test {

struct ProcessResult {
    // The exit status, or 128 + signal when the process was killed (Windows: the exit code as it stands).
    int exitCode = -1;
    std::string out;
    std::string err;
    // The standard output split at line feeds (no trailing empty line).
    std::vector<std::string> Lines() const;
};

// Runs a program with the given arguments (no shell), extra environment variables on top of ours, and
// no standard input; waits for it and collects both output streams.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {});

// Sets or removes a variable of this process's own environment, which RunProcess's children inherit too.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

#ifdef HM_PROGRAM_PATH
inline ProcessResult RunHollowmere(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env = {}) {
    return RunProcess(HM_PROGRAM_PATH, args, env);
}
#endif

}  // namespace hm::test
