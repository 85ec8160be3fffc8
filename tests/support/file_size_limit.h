// Runs a step in a child process in which no file may grow past a limit, so
// a write of a bigger file fails part way, as on a full disk.
#pragma once

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qortest {

// The child's exit status (what `body` answers), or -1 when the child could not
// run or did not exit normally. Writes past `limit` bytes fail with EFBIG.
template <class Body>
int runWithFileSizeLimit(rlim_t limit, Body body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        struct rlimit lim = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &lim);
        signal(SIGXFSZ, SIG_IGN);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace qortest
