// Linux: fork and exec, the output read through two pipes under poll.
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// This process's own environment as null-terminated "name=value" strings, from which the child's
// environment is built.
extern char** environ;

namespace hm::test {

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
    int outPipe[2], errPipe[2];
    // Both pipes exist before the fork, so the child inherits their write ends as its output and
    // error.
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");

    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Split at the first '=', so a value may itself hold '='; an entry without one is dropped,
        // and the caller's env then replaces any variable of the same name.
        if (eq) merged[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : env)
        merged[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : merged)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    // argv and envp point into argStrings and envStrings, which must stay alive until execve;
    // execve needs both arrays to end in a null pointer.
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // In the child, standard input reads from /dev/null, and the parent's read ends are
        // closed.
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; 127 is what a shell reports for a program it cannot run,
        // and _exit skips the atexit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    // The parent must drop its write ends, or read would never see end of file after the child
    // exits.
    close(outPipe[1]);
    close(errPipe[1]);

    ProcessResult r;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    // Both pipes are read as data comes, so a child filling one cannot block while the other is
    // being awaited; a read of zero (end of file) or an error closes that side.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 reports 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

void SetEnv(const std::string& name, const std::string& value) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) throw std::runtime_error("cannot set " + name);
}

void UnsetEnv(const std::string& name) {
    ::unsetenv(name.c_str());
}

}  // namespace hm::test
