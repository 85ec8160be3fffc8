// A folder in which no file can be made or replaced, also for root: without
// write permission for other users, and for root the immutable attribute
// (which root must obey). refuses() says whether it took, and cause() the
// system's text for the refusal a writer should report. The folder becomes
// writable again when the object goes.
//
//   qortest::ReadOnlyFolder lock(dir);
//   if (!lock.refuses()) GTEST_SKIP() << "...";
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qortest {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string folder) : dir(std::move(folder))
    {
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0)
            return;
        mode = st.st_mode & 07777;
        ::chmod(dir.c_str(), 0555);
        if (::geteuid() == 0)
            setImmutable(true);
        // a probe: what making a file there answers
        const std::string probe = dir + "/.readonly_probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
        } else {
            refusal = errno;
        }
    }
    ~ReadOnlyFolder()
    {
        if (immutable)
            setImmutable(false);
        if (mode)
            ::chmod(dir.c_str(), mode);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool refuses() const { return refusal != 0; }
    std::string cause() const { return std::strerror(refusal); }

private:
    void setImmutable(bool on)
    {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0)
                immutable = on;
        }
        ::close(fd);
    }

    std::string dir;
    mode_t mode = 0;
    bool immutable = false;
    int refusal = 0;
};

}  // namespace qortest
