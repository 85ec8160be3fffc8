// Tests of what happens first in a process (the first tick, the first unique
// name, a pool before it starts or after it quits) cannot share a process with
// the tests that ran before them, nor change it for those after them. Such a
// test begins with QORTEST_IN_FRESH_PROCESS(): in a whole run of its program
// it runs again in a new process of the same program, alone, and passes when
// that process passes; there (or when it is the only test run) it runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qortest {

inline const char* kFreshProcessVariable = "QOR_TEST_FRESH_PROCESS";

inline std::string currentTestName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

// Whether this process was started for the current test alone, or runs no
// other test.
inline bool inFreshProcess()
{
    const char* mine = std::getenv(kFreshProcessVariable);
    if (mine && currentTestName() == mine)
        return true;
    return ::testing::UnitTest::GetInstance()->test_to_run_count() == 1;
}

// Runs one test of this program in a new process, with this process's
// environment; its exit status (0 when it passed; its output goes where this
// process's goes). A helper named DISABLED_ runs only when asked for here.
inline int runTestInNewProcess(const std::string& name, bool fresh = false)
{
    std::string filter = "--gtest_filter=" + name;
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string exe = "/proc/self/exe";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
    std::vector<std::string> envs;
    for (char** e = environ; e && *e; ++e)
        if (std::string(*e).rfind(std::string(kFreshProcessVariable) + "=", 0) != 0)
            envs.emplace_back(*e);
    if (fresh)
        envs.push_back(std::string(kFreshProcessVariable) + "=" + name);
    std::vector<char*> envp;
    for (std::string& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the current test in a new process of this program.
inline int runInFreshProcess()
{
    return runTestInNewProcess(currentTestName(), true);
}

}  // namespace qortest

#define QORTEST_IN_FRESH_PROCESS()                                                                     \
    do {                                                                                               \
        if (!::qortest::inFreshProcess()) {                                                            \
            EXPECT_EQ(::qortest::runInFreshProcess(), 0)                                               \
                << qortest::currentTestName() << " in a process of its own failed (its output is above)"; \
            return;                                                                                    \
        }                                                                                              \
    } while (0)
