// Named shared memory: a segment made or opened by name and mapped whole,
// shared with other processes. Any thread; a handle is used by one thread at
// a time.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qor/qor_sysmem.h"
#include "qor/qor_sysprocess.h"

QOR_BEGIN_C

t_errorcode sysshmem_alloc(t_sysshmem* pshm, const char* name, t_atom_long size, long flags)
{
    if (pshm)
        *pshm = nullptr;
    if (!pshm || !name)
        return QOR_ERR_GENERIC;
    if (size < 0)
        return QOR_ERR_GENERIC;
    const bool readonly = (flags & SYSSHMEM_FLAGS_READONLY) != 0;
    int fd = -1;
    if (size != 0) {
        shm_unlink(name);
        // a new segment is always opened read-write so it can be sized; the
        // read-only flag then applies to the mapping
        fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0666);
        if (fd < 0)
            return QOR_ERR_GENERIC;
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            return QOR_ERR_GENERIC;
        }
    } else {
        fd = shm_open(name, readonly ? O_RDONLY : O_RDWR, 0666);
        if (fd < 0)
            return QOR_ERR_GENERIC;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        return QOR_ERR_GENERIC;
    }
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), readonly ? PROT_READ : PROT_READ | PROT_WRITE,
                   MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return QOR_ERR_GENERIC;
    }
    auto* shm = reinterpret_cast<t_sysshmem>(sysmem_newptrclear(sizeof(struct _sysshmem)));
    if (!shm) {
        munmap(p, static_cast<size_t>(st.st_size));
        close(fd);
        return QOR_ERR_GENERIC;
    }
    shm->size = static_cast<t_atom_long>(st.st_size);
    shm->ptr = p;
    shm->fd = fd;
    *pshm = shm;
    return 0;
}

t_errorcode sysshmem_open(t_sysshmem* pshm, const char* name, long flags)
{
    return sysshmem_alloc(pshm, name, 0, flags);
}

t_atom_long sysshmem_getsize(t_sysshmem shm)
{
    return shm ? shm->size : 0;
}

void* sysshmem_getptr(t_sysshmem shm)
{
    return shm ? shm->ptr : nullptr;
}

t_errorcode sysshmem_close(t_sysshmem shm)
{
    if (!shm)
        return QOR_ERR_GENERIC;
    t_errorcode err = 0;
    if (shm->ptr && munmap(shm->ptr, static_cast<size_t>(shm->size)) != 0)
        err = -1;
    if (shm->fd >= 0 && close(shm->fd) != 0)
        err = -1;
    sysmem_freeptr(shm);
    return err;
}

QOR_END_C
