// The record behind t_filehandle, shared by the path layer and the file calls.
#pragma once

#include "qor/qor_sysfile.h"

struct sysfile {
    int fd;
};

QOR_BEGIN_C
// Wraps an open descriptor; null without memory (the descriptor stays open).
QOR_INTERNAL t_filehandle sysfile_fromfd(int fd);
QOR_END_C
