// Linux: the child is forked and exec'd with a pipe on each of its standard input and output.
#include "support/StandInProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace hm::test {

StandInProcess::StandInProcess(const std::string& program, const std::string& scriptJson) {
    const std::string script = dir_ / "script.json";
    const std::string record = dir_ / "requests.jsonl";
    WriteFile(script, scriptJson);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        const char* argv[] = {program.c_str(), script.c_str(), "--record", record.c_str(), nullptr};
        execv(program.c_str(), const_cast<char* const*>(argv));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];

    // The first line is the port; a child that dies or stays silent for 10 s did not start.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        char buf[64];
        if (poll(&p, 1, 10'000) <= 0) break;
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    try {
        port_ = std::stoi(line);
    } catch (...) {
        port_ = 0;
    }
    if (port_ <= 0) {
        kill(pid_, SIGKILL);
        close(stdinFd_);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("hm-stand-in did not start: " + program);
    }
}

StandInProcess::~StandInProcess() {
    close(stdinFd_);
    waitpid(pid_, nullptr, 0);
}

}  // namespace hm::test
