// Sound-file headers: the description of an AIFF, AIFF-C, AU or WAVE file
// (rate, channels, sample size and encoding, byte order, where the samples
// are and how many) and the writing of a complete header before the samples.
// The sample data itself is never touched. Any thread; a description belongs
// to its caller, who frees its instrument and marker copies (sysmem_freeptr).
#pragma once

#include <stddef.h>

#include "qor/qor_fileformat.h"
#include "qor/qor_sysfile.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Sample encodings, four-char codes: signed integers, unsigned 8-bit,
// floating point, µ-law, A-law, and none recognised.
#define SF_ENCODING_NONE 0x4E4F4E45u   // 'NONE'
#define SF_ENCODING_UNSN 0x554E534Eu   // 'UNSN'
#define SF_ENCODING_FL32 0x464C3332u   // 'FL32'
#define SF_ENCODING_FL64 0x464C3634u   // 'FL64'
#define SF_ENCODING_ULAW 0x554C4157u   // 'ULAW'
#define SF_ENCODING_ALAW 0x414C4157u   // 'ALAW'
#define SF_ENCODING_UNKNOWN 0x3F3F3F3Fu   // '????'

// File types the readers know, and the formats sndfile_writeheader writes.
#define SF_TYPE_AIFF 0x41494646u   // 'AIFF' (reader and writer; AIFF-C for encodings but NONE)
#define SF_TYPE_AIFC 0x41494643u   // 'AIFC'
#define SF_TYPE_WAVE 0x57415645u   // 'WAVE'
#define SF_TYPE_DOTWAV 0x2E574156u   // '.WAV'
#define SF_TYPE_NEXT 0x4E785453u   // 'NxTS' (reader only)
#define SF_TYPE_ULAW 0x554C4157u   // 'ULAW' (the AU header)

// Description of a sound file, filled by sndfile_info.
typedef struct _soundfileinfo {
    t_int32 sr;               // frames per second
    t_uint64 datasize;        // bytes of sample data
    t_uint64 samplesize;      // bytes per sample: 1, 2, 3, 4 or 8
    t_fourcc filetype;        // the type the file was read as
    t_fourcc encoding;        // SF_ENCODING_*
    char filename[128];       // the name the file was opened by, cut to 127 characters
    t_int32 bigendian;        // 1 when samples are stored most significant byte first
    t_int32 channels;
    t_uint64 frames;          // datasize / framesize
    char* inst;               // AIFF: copy of the "INST" chunk (sysmem), or null; the caller's
    char* marks;              // AIFF: copy of the "MARK" chunk (sysmem), or null; the caller's
    t_uint64 framesize;       // samplesize * channels
    t_uint64 dataoffset;      // where the sample data begins in the file
} t_soundfileinfo;
#ifdef __cplusplus
static_assert(sizeof(t_soundfileinfo) == 208 && offsetof(t_soundfileinfo, datasize) == 8 &&
                  offsetof(t_soundfileinfo, samplesize) == 16 && offsetof(t_soundfileinfo, filetype) == 24 &&
                  offsetof(t_soundfileinfo, encoding) == 28 && offsetof(t_soundfileinfo, filename) == 32 &&
                  offsetof(t_soundfileinfo, bigendian) == 160 && offsetof(t_soundfileinfo, channels) == 164 &&
                  offsetof(t_soundfileinfo, frames) == 168 && offsetof(t_soundfileinfo, inst) == 176 &&
                  offsetof(t_soundfileinfo, marks) == 184 && offsetof(t_soundfileinfo, framesize) == 192 &&
                  offsetof(t_soundfileinfo, dataoffset) == 200,
              "t_soundfileinfo layout");
#endif

// Describes the file; a type of 0 is found from the name. Answers 0, -1 for
// a file that is no sound file of a known kind (the description is then not
// valid), or the error of finding or opening it. The instrument and marker
// fields are always set: null, or a copy the caller frees.
QOR_API t_errorcode sndfile_info(const char* name, short path, t_fourcc type, t_soundfileinfo* info);
// Writes a complete header at the handle's position: format SF_TYPE_AIFF
// (AIFF, or AIFF-C for any encoding but NONE), SF_TYPE_WAVE, or SF_TYPE_ULAW
// (AU). Answers 0, -1 for another format or values no header can hold, or the
// write's error (a short write is an error too).
QOR_API t_errorcode sndfile_writeheader(t_filehandle fh, t_fourcc format, t_uint64 datasize, long channels,
                                        long samplesize, long samplerate, t_fourcc encoding);

QOR_END_C
