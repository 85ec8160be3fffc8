// Signed dictionary text and digests: a dictionary's JSON text travels with an
// RSA signature of its MD5 digest inside a compressed patcher text, and is read
// back only when the signature verifies with the caller's key. Key texts are the
// toolkit's form: "exponent,modulus" in hexadecimal. No key is stored.
// Any thread; no shared state.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_dictionary.h"

QOR_BEGIN_C

// *out becomes a new 32-digit lower-case hexadecimal MD5 digest of the bytes
// (free it with sysmem_freeptr): 0, or -1 for null bytes, count 0 or null out.
QOR_API t_errorcode md5_hash(const void* bytes, t_ptr_int count, char** out);
// Applies the key to the bytes read as an unsigned little-endian integer: 0 with
// *out a new block of the result's minimal little-endian bytes plus one zero
// byte (*outlen excludes it; free with sysmem_freeptr); -1 with *out null and
// *outlen 0 for a null argument or when the key cannot be applied.
QOR_API t_errorcode rsakey_apply(const char* key, const void* bytes, t_ptr_int count, char** out,
                                 t_ptr_int* outlen);
// Fills the handle with the signed text of the dictionary (zero-terminated); 0 or -1.
QOR_API t_errorcode jcrypto_dictionarytosignedtext(const char* key, t_dictionary* d, t_handle h);
// *out is set to null first. -1 for null arguments, a text without the begin
// marker, a short payload or a key that cannot be applied. When the signature
// matches, the JSON reader's result, and *out the new dictionary (the caller's)
// when it read one; a signature that does not match answers 0 with *out null.
QOR_API t_errorcode jcrypto_signedtexttodictionary(const char* key, const char* text, t_int32 length,
                                                   t_dictionary** out);

QOR_END_C
