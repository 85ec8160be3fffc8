// The file-handle record's constructors, shared by the path layer and the file calls.
#pragma once

#include "qor/qor_sysfile.h"

QOR_BEGIN_C
// A new zero-filled handle on an open descriptor; null without memory (the
// descriptor stays open).
QOR_INTERNAL t_filehandle sysfile_fromfd(int fd);
QOR_END_C
