// Runs a peer tool straight from its argument list, without a shell or a
// `timeout` process around it: a sweep that starts peers thousands of times
// spends a tenth of its time starting those two otherwise.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace paperon::test {

struct ProgramResult {
    int exitCode = -1;      // -1 when it could not start, was killed or crashed
    bool timedOut = false;  // killed after `timeoutSeconds`
    std::string output;     // standard output and standard error together
};

// `arguments[0]` is looked up on the PATH. A program still running after
// `timeoutSeconds` (0: no limit) is killed.
inline ProgramResult runProgram(const std::vector<std::string>& arguments, int timeoutSeconds = 0) {
    ProgramResult result;
    int pipeEnds[2];
    if (arguments.empty() || pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return result;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    auto timeLeft = [&]() -> int {  // milliseconds; -1 waits without a limit
        if (timeoutSeconds <= 0) return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    };
    char buffer[4096];
    for (bool open = true; open;) {
        pollfd waiting{pipeEnds[0], POLLIN, 0};
        int ready = poll(&waiting, 1, timeLeft());
        if (ready == 0) {
            result.timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        if (ready < 0) {
            open = errno == EINTR;
            continue;
        }
        ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, static_cast<size_t>(n));
        else
            open = n < 0 && errno == EINTR;
    }
    close(pipeEnds[0]);
    int status = 0;
    // A program that closed its output may still be running.
    for (;;) {
        pid_t ended = waitpid(child, &status, result.timedOut || timeoutSeconds <= 0 ? 0 : WNOHANG);
        if (ended == child) break;
        if (ended < 0 && errno != EINTR) return result;
        if (ended == 0 && timeLeft() == 0) {
            result.timedOut = true;
            kill(child, SIGKILL);
        } else if (ended == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    result.exitCode = !result.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace paperon::test
