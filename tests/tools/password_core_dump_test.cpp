// A command that holds a password writes no core file: killed by a signal that
// dumps core while it waits on its password file (a FIFO, so the test knows it
// has taken the password in hand), `paperon pdf info` leaves no core, where a
// process without a password does in the same environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace password_core_dump_test {
namespace {

// Starts `arguments` in `folder` with core files allowed and the sanitizer's own
// suppression of them off; the child's pid.
pid_t startAllowingCores(const std::string& folder, std::vector<std::string> arguments) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("ASAN_OPTIONS", "disable_coredump=0:detect_leaks=0", 1);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Kills the child with SIGQUIT; whether it dumped core.
bool dumpedCore(pid_t pid) {
    kill(pid, SIGQUIT);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WCOREDUMP(status);
}

// Waits until the child opens the FIFO for reading, then holds it open for writing.
int waitForReader(const std::string& fifo) {
    for (int tries = 0; tries < 600; ++tries) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

std::string firstPdf() {
    for (auto const& entry :
         std::filesystem::directory_iterator(paperon::test::testdata("pdf-corpus")))
        if (entry.path().extension() == ".pdf") return entry.path().filename().string();
    return "";
}

bool kernelDumpsUndumpable() {
    std::ifstream setting("/proc/sys/fs/suid_dumpable");
    int value = 0;
    return setting >> value && value != 0;
}

TEST(PasswordCoreDump, CommandHoldingAPasswordLeavesNoCore) {
    if (kernelDumpsUndumpable())
        GTEST_SKIP() << "fs.suid_dumpable is set: the kernel dumps every process";
    paperon::test::ScopedTempDir dir;
    pid_t control = startAllowingCores(dir.path().string(), {"sleep", "30"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!dumpedCore(control)) GTEST_SKIP() << "this environment writes no core files";

    const std::string fifo = dir.file("password");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Any PDF will do: the password is taken before the file is read.
    pid_t pid = startAllowingCores(
        dir.path().string(),
        {paperon::test::toolPath(), "pdf", "info",
         paperon::test::testdata("pdf-corpus/" + firstPdf()).string(), "--password-file", fifo});
    int writer = waitForReader(fifo);
    ASSERT_GE(writer, 0) << "paperon never opened its password file";
    EXPECT_FALSE(dumpedCore(pid));
    close(writer);
}

}  // namespace
}  // namespace password_core_dump_test
