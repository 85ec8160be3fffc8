// Named semaphores: thin wrappers over the system's sem_open family. A
// semaphore is shared with other processes by name. Any thread.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "qor/qor_sysprocess.h"

namespace {

// Recovers the sem_t pointer that sem_open returned from the opaque handle callers hold. Create
// and open clear the caller's handle before any other check and fill it only on success, so a
// failed call leaves null there. Close, post and both waits take that handle.
sem_t* as_sem(t_syssem s)
{
    return static_cast<sem_t*>(s);
}

}  // namespace

QOR_BEGIN_C

t_errorcode syssem_create(t_syssem* psem, const char* name, long, long value)
{
    if (psem)
        *psem = nullptr;
    if (!psem || !name)
        return QOR_ERR_GENERIC;
    if (value < 0 || value > SEM_VALUE_MAX)
        return QOR_ERR_GENERIC;
    // Drops any semaphore left under this name, since O_EXCL would otherwise fail and the old
    // count would survive. Processes that still hold the old one keep it and do not meet the new
    // one.
    sem_unlink(name);
    sem_t* s = sem_open(name, O_CREAT | O_EXCL, 0666, static_cast<unsigned>(value));
    if (s == SEM_FAILED)
        return QOR_ERR_GENERIC;
    *psem = s;
    return 0;
}

t_errorcode syssem_open(t_syssem* psem, const char* name, long)
{
    if (psem)
        *psem = nullptr;
    if (!psem || !name)
        return QOR_ERR_GENERIC;
    sem_t* s = sem_open(name, 0);
    if (s == SEM_FAILED)
        return QOR_ERR_GENERIC;
    *psem = s;
    return 0;
}

t_errorcode syssem_close(t_syssem sem)
{
    if (!sem)
        return 0;
    return sem_close(as_sem(sem)) == 0 ? 0 : -1;
}

t_errorcode syssem_post(t_syssem sem)
{
    if (!sem)
        return QOR_ERR_GENERIC;
    return sem_post(as_sem(sem)) == 0 ? 0 : -1;
}

t_errorcode syssem_wait(t_syssem sem)
{
    if (!sem)
        return QOR_ERR_GENERIC;
    int r;
    // A signal handler can interrupt the wait before it has taken a unit, so EINTR means try
    // again.
    while ((r = sem_wait(as_sem(sem))) == -1 && errno == EINTR) {
    }
    return r == 0 ? 0 : -1;
}

t_errorcode syssem_trywait(t_syssem sem)
{
    if (!sem)
        return QOR_ERR_GENERIC;
    int r;
    while ((r = sem_trywait(as_sem(sem))) == -1 && errno == EINTR) {
    }
    return r == 0 ? 0 : -1;
}

QOR_END_C
