// The program's own bookkeeping of a collective, kept after its fixed fields.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/files/xpcoll.h"

struct xpcoll_private {
    std::vector<t_xpcentry*> entries;   // the entry list, for walks without the list's lock
    std::string tempfolder;             // name of the instance's temporary folder
    short writeerror = 0;               // first error of a write
    bool atomic = false;                // written to a temporary file, renamed at the end
    std::string target;                 // system path of the file being replaced
    std::string temp;                   // system path of the temporary file
    bool listed = false;                // in the list of open collectives
    std::atomic<bool> freepending{false};   // a free on the main thread is queued
};
