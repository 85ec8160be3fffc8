// The System V shared-memory segments a process made, as the system lists
// them (/proc/sysvipc/shm): the toolkit paints a window into one, which the
// process and the X server both attach. Gui tests look at them to see that a
// process leaves none behind however it ends.
#pragma once

#include <sys/shm.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace shmtest {

struct Segment {
    int id = -1;
    unsigned mode = 0;   // permissions and state bits (SHM_DEST: marked for removal)
    unsigned long bytes = 0;
    int attachments = 0;
    bool markedForRemoval() const { return (mode & SHM_DEST) != 0; }
};

// The segments that the process of that id made and that are still there.
inline std::vector<Segment> segmentsMadeBy(pid_t creator)
{
    std::vector<Segment> found;
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);   // the column names
    while (std::getline(in, line)) {
        std::istringstream row(line);
        long long key = 0;
        Segment s;
        std::string mode;
        long cpid = 0, lpid = 0;
        if (!(row >> key >> s.id >> mode >> s.bytes >> cpid >> lpid >> s.attachments))
            continue;
        s.mode = static_cast<unsigned>(std::stoul(mode, nullptr, 8));
        if (cpid == creator)
            found.push_back(s);
    }
    return found;
}

inline std::string describe(const std::vector<Segment>& segments)
{
    std::string text;
    for (const Segment& s : segments)
        text += "segment " + std::to_string(s.id) + ": " + std::to_string(s.bytes) + " bytes, " +
                std::to_string(s.attachments) + " attached" + (s.markedForRemoval() ? ", marked" : ", not marked") +
                "\n";
    return text;
}

// Removes what a failed test left (segments of its own child only), so that a
// failure does not add to the system's count of segments.
inline void removeLeft(pid_t creator)
{
    for (const Segment& s : segmentsMadeBy(creator))
        shmctl(s.id, IPC_RMID, nullptr);
}

}  // namespace shmtest
