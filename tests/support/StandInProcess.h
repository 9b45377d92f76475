#pragma once
// The hm-stand-in program run as a child process, for process-level tests: the program under test
// reaches it through the HM_* endpoint variables of a test build.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "common/Json.h"
#include "support/TempDir.h"

namespace hm::test {

class StandInProcess {
public:
    // Starts the program with the script (the JSON text of hm-stand-in's script format) and waits for
    // the port it prints. Throws when it does not start.
    StandInProcess(const std::string& program, const std::string& scriptJson);
#ifdef HM_STAND_IN_PATH
    explicit StandInProcess(const std::string& scriptJson) : StandInProcess(HM_STAND_IN_PATH, scriptJson) {}
#endif
    // Closes the child's standard input, which ends it, and waits for it.
    ~StandInProcess();
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;

    int Port() const {
        return port_;
    }
    std::string BaseUrl() const;
    // The six HM_* endpoint variables pointing here. The update manifest then lies on 127.0.0.1, which
    // "--logtest" counts as a failed punycode verdict: leave HM_UPDATE_MANIFEST out for that check.
    std::map<std::string, std::string> Environment() const;
    // The requests recorded so far, one object each (method, api, path, target, params, headers, body,
    // atMs, remotePort).
    std::vector<Json> Requests() const;
    // A folder beside the script, for answer files ("bodyFile" in the script is relative to it).
    const TempDir& Folder() const {
        return dir_;
    }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int port_ = 0;
};

}  // namespace hm::test
