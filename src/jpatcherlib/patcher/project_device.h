// Device projects: a project embedded in a host sequencer's device patcher
// (project_device.cpp). Main thread only.
#pragma once

#include "jpatcherlib/patcher/project.h"
#include "qor/qor_project.h"

QOR_BEGIN_C

// The device patcher as the project's embedded, open, top-level patcher item.
QOR_INTERNAL t_dataspec* project_create_dataspec_forjpatcher(t_project* x, t_object* patcher);
// Made by the patcher model for a top patcher whose dictionary holds
// "project"; null without the newer host, a device name or a readable project.
QOR_INTERNAL t_project* project_newfrompatcherdictionary(t_object* device, t_dictionary* d);
// Frees a project the patcher held already, then makes the patcher this
// project's embedded item; 0.
QOR_INTERNAL long project_embed_in_existing_patcher(t_project* x, t_object* patcher);
QOR_INTERNAL long project_is_device(t_project* x);
// 1 for a device project whose device was loaded from a collective (handed out).
QOR_INTERNAL long project_is_frozendevice(t_project* x, t_object** collective);
// The device's own places in lookup: before (1) the frozen device's
// collective, after (0) the device patcher's folder; 0 when found there.
QOR_INTERNAL short project_device_resolvefile(t_project* x, const char* name, short* outpath, long before);
// The project dictionary the patcher writes under "project", when the patcher
// is a device project's device or embeds the project; else null. A new
// dictionary each call: the caller frees it (or hands it to one it frees).
QOR_INTERNAL t_dictionary* project_embeddeddictionary(t_object* patcher);
// The device frozen (its patcher, then the files its project uses as one
// collective, in one device file) and zipped as the destination (a full
// path); 0, or -1 when it is no device project, the device file is missing or
// damaged, or nothing could be written.
QOR_INTERNAL long project_freezedevice_and_ziptofile(t_project* x, const char* devicefile, short folder,
                                                     const char* destination);
// Reads a device file: its header chunks (within the first 128 bytes), its
// patcher after "ptch", and, when the device is frozen, the collective that
// follows as one "qz@c" chunk, opened as a volume over the file's bytes. 0 with
// the patcher's document and the collective (or null) handed out, both the
// caller's (object_free; xpcoll_dereference drops the caller's reference to
// the collective, which closes when its open entries are closed too); -1 for
// a damaged or truncated file,
// refused whole with an error naming it, nothing handed out.
QOR_INTERNAL long project_devicefile_read(const char* name, short path, t_dictionary** patcher,
                                          struct xpcoll** collective);

QOR_END_C
