// A paperon run started with its own documents home, whose output (standard
// output and error together) is read line by line, so a test can stop it
// (SIGKILL, SIGINT...) at a given point of its work.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace paperon::test {

class ChildRun {
  public:
    ChildRun(std::filesystem::path const& home, std::vector<std::string> arguments) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        std::vector<std::string> environment{"PAPERON_HOME=" + home.string()};
        for (char** item = environ; *item; ++item)
            if (std::strncmp(*item, "PAPERON_HOME=", 13) != 0) environment.push_back(*item);
        arguments.insert(arguments.begin(), paperon::test::toolPath());
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        for (auto& e : environment) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~ChildRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    bool started() const { return pid_ > 0 && out_ >= 0; }

    // Reads until a line starting with `marker` has come; false when the
    // output ended or nothing came for a long time (a hang).
    bool waitForLine(std::string const& marker) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        for (;;) {
            for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                std::string line = pending_.substr(0, end);
                output_ += pending_.substr(0, end + 1);
                pending_.erase(0, end + 1);
                if (line.rfind(marker, 0) == 0) return true;
            }
            if (!readSome(deadline)) return false;
        }
    }
    // Sends the signal and waits for the end; the wait status.
    int stop(int signal) {
        kill(pid_, signal);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (readSome(deadline)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        output_ += pending_;
        return status;
    }
    std::string const& output() const { return output_; }

  private:
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{out_, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_, output_;
};

}  // namespace paperon::test
