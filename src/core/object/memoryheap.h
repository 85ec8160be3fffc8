// The record of a small-block heap (kernel only).
#pragma once

#include "qor/qor_sysmem.h"

QOR_BEGIN_C

struct _memoryheap {
    char* cur;              // next free byte of the current chunk
    char* base;             // the raw allocation of the first chunk
    char* end;              // end of the current chunk
    char* lowwater;         // end less 1024 bytes
    char* reserve;          // a chunk made in advance, or null
    void** freelists;       // nclasses list heads; a free block's first word links to the next
    t_ptr_int chunksize;
    t_ptr_int align;        // alignment and size-class step
    t_ptr_int nclasses;
    t_ptr_int largemask;    // 1 - align * nclasses; a rounded size sharing a bit goes to sysmem_newptr
    t_ptr_int gotbytes;     // bytes handed out since the last reset
    t_ptr_int freedbytes;   // bytes given back since the last reset
    t_ptr_int shift;        // log2(align)
};

// The two heaps made by utils_init: 8-byte steps under 16384 bytes, 16-byte steps under 8192.
extern t_memoryheap* s_util_heap_qor_mem;
extern t_memoryheap* s_util_heap_qor_16mem;
extern t_int16 g_util_heap_init;

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_memoryheap) == 13 * 8 && offsetof(t_memoryheap, reserve) == 32 &&
              offsetof(t_memoryheap, largemask) == 72 && offsetof(t_memoryheap, shift) == 96);
#endif
