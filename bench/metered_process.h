// Runs a program under process_meter (a bench helper built beside the
// benches), so that the CPU time and peak resident size measured are the
// program's own and not those of the bench, which holds decoded images.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Runs argv to completion; `meter` is the path of process_meter, `report` the
// file it writes its account to. False when the program could not be started,
// failed, or left no account.
inline bool runMetered(const std::string& meter, const std::string& report,
                       const std::vector<std::string>& argv, double* seconds, double* peakMiB) {
    std::vector<std::string> all = {meter, report};
    all.insert(all.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const std::string& a : all) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    FILE* in = std::fopen(report.c_str(), "r");
    if (!in) return false;
    double user = 0, system = 0;
    long peakKiB = 0;
    int exitStatus = -1;
    const bool read = std::fscanf(in, "%lf %lf %ld %d", &user, &system, &peakKiB, &exitStatus) == 4;
    std::fclose(in);
    *seconds = user + system;
    *peakMiB = static_cast<double>(peakKiB) / 1024.0;
    return read && exitStatus == 0;
}

}  // namespace bench
