#pragma once
#include <map>
#include <optional>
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
// On Windows, XDG_DATA_HOME and TMPDIR (here and in RunProcess's env) also set the variables that move the
// program's folders there (ProcessWindows.cpp), so that a test is written once for both systems.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// A variable of this process's environment set for the object's lifetime (SetEnv), then given back as it
// was, its absence included.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

#ifdef HM_PROGRAM_PATH
inline ProcessResult RunHollowmere(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env = {}) {
    return RunProcess(HM_PROGRAM_PATH, args, env);
}
#endif

}  // namespace hm::test
