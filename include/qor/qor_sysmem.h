// Memory layer: tagged blocks, handles, the older block entry points and the small-block heaps.
//
// A block from sysmem_newptr is preceded by a 16-byte header: the requested size
// (64-bit) at p-16 and the tag 'LARG' at p-8 (0 once freed); blocks are 16-byte
// aligned. A handle points at a word that holds the bytes' address: *h is the bytes.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Tag of a live block, stored 8 bytes before the caller's pointer.
#define SYSMEM_TAG_LIVE ((t_uint64)0x4C415247)   // 'LARG'
#define SYSMEM_HEADER_SIZE 16

// Blocks.
QOR_API t_ptr sysmem_newptr(t_ptr_int size);
QOR_API t_ptr sysmem_newptrclear(t_ptr_int size);
QOR_API t_ptr_uint sysmem_ptrsize(void* ptr);
QOR_API void sysmem_freeptr(void* ptr);
QOR_API t_ptr sysmem_resizeptr(void* ptr, t_ptr_int newsize);
QOR_API t_ptr sysmem_resizeptrclear(void* ptr, t_ptr_int newsize);
QOR_API void* sysmem_copyptr(const void* src, void* dst, t_ptr_int bytes);

// Handles.
QOR_API t_handle sysmem_newhandle(t_ptr_int size);
QOR_API t_handle sysmem_newhandleclear(t_ptr_int size);
QOR_API t_ptr_int sysmem_handlesize(t_handle h);
QOR_API t_errorcode sysmem_resizehandle(t_handle h, t_ptr_int newsize);
QOR_API void sysmem_freehandle(t_handle h);
QOR_API t_ptr_int sysmem_lockhandle(t_handle h, t_ptr_int lock);   // previous state: 128 locked, 0 not
QOR_API t_errorcode sysmem_nullterminatehandle(t_handle h);
QOR_API t_errorcode sysmem_ptrandhand(void* src, t_handle h, t_ptr_int bytes);
QOR_API t_errorcode sysmem_ptrbeforehand(void* src, t_handle h, t_ptr_int bytes);

// Older entry points.
QOR_API t_handle newhandle(t_ptr_int size);
QOR_API t_errorcode growhandle(t_handle h, t_ptr_int size);   // -1 on any error, else 0
QOR_API void disposhandle(t_handle h);
QOR_API char* getbytes(t_ptr_int size);
QOR_API void freebytes(void* ptr, t_ptr_int size);
QOR_API char* getbytes16(t_ptr_int size);
QOR_API void freebytes16(void* ptr, t_ptr_int size);

// Small-block heaps (the records live in src/core/memoryheap.h).
struct _memoryheap;
typedef struct _memoryheap t_memoryheap;


QOR_END_C
