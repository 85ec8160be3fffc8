// Helper of the server tests: a server started under a name, with the main
// thread pumped (bounded) until its local socket takes a connection.
#pragma once

#include <string>
#include <unistd.h>

#include "qor/qor.h"
#include "qorremote/qorserver_internal.h"
#include "remote_support.h"

namespace qortest {

// Starts the server named name ("qorremote://name"), its socket in folder, and
// sets path to it; false when nothing listened there within the bound.
inline bool startServerNamed(const char* name, const SocketFolder& folder, std::string& path)
{
    t_atom a;
    atom_setsym(&a, gensym(name));
    qorserver_startwith(&a, gensym(("qorremote://" + std::string(name)).c_str()));
    path = folder.path(name);
    return pumpUntil([&] {
        const int fd = rawLocal(path);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    });
}

}  // namespace qortest
