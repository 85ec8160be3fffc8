// Describing a sound file by name: its type (from the name when not given),
// the parser for that type, and the derived frame size and count.
// Any thread; the file is open only during the call.
#include <cstring>

#include "navserv/sndfile_internal.h"
#include "qor/qor_path.h"
#include "qor/qor_sysmem.h"

using namespace qor::sf;

namespace {

struct SuffixRow {
    const char* suffix;
    t_fourcc type;
};
// Sound-file suffixes, for names the file-kind registry does not know.
constexpr SuffixRow k_suffixes[] = {
    {".wav", SF_TYPE_WAVE}, {".wave", SF_TYPE_WAVE}, {".aif", SF_TYPE_AIFF}, {".aiff", SF_TYPE_AIFF},
    {".aifc", SF_TYPE_AIFC}, {".au", SF_TYPE_ULAW}, {".snd", SF_TYPE_ULAW},
};

t_fourcc type_from_suffix(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return 0;
    for (const auto& row : k_suffixes)
        if (strcasecmp(dot, row.suffix) == 0)
            return row.type;
    return 0;
}

void drop_copies(t_soundfileinfo* info)
{
    if (info->inst)
        sysmem_freeptr(info->inst);
    if (info->marks)
        sysmem_freeptr(info->marks);
    info->inst = nullptr;
    info->marks = nullptr;
}

}  // namespace

t_errorcode soundfile_info(const char* name, short path, t_fourcc type, t_soundfileinfo* info)
{
    if (!name || !info)
        return -1;
    std::memset(info, 0, sizeof *info);
    if (!type) {
        t_fourcc found = 0;
        long err = fileformat_filetype(name, path, &found, nullptr, 0, 0);
        if (err && err != 1)
            return err;
        type = found ? found : type_from_suffix(name);
    }
    t_filehandle fh = nullptr;
    if (short err = path_opensysfile(name, path, &fh, READ_PERM))
        return err;
    info->filetype = type;
    t_errorcode err = -1;
    if (type == SF_TYPE_DOTWAV || type == SF_TYPE_WAVE)
        err = wave_getinfo(fh, info);
    else if (type == SF_TYPE_AIFC || type == SF_TYPE_AIFF)
        err = aiff_getinfo(fh, info);
    else if (type == SF_TYPE_NEXT || type == SF_TYPE_ULAW)
        err = au_getinfo(fh, info);
    sysfile_close(fh);
    if (err || !info->samplesize || info->channels <= 0) {
        drop_copies(info);   // a description that is not valid hands nothing over
        return -1;
    }
    info->framesize = info->samplesize * static_cast<t_uint64>(info->channels);
    info->frames = info->datasize / info->framesize;
    std::strncpy(info->filename, name, sizeof info->filename - 1);
    info->filename[sizeof info->filename - 1] = 0;
    return 0;
}

t_errorcode sndfile_info(const char* name, short path, t_fourcc type, t_soundfileinfo* info)
{
    return soundfile_info(name, path, type, info);
}
