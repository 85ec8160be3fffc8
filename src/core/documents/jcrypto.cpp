// Signed dictionary text: the dictionary's JSON text, its MD5 digest signed with
// the caller's RSA key (the toolkit's key form and arithmetic), framed as a
// compressed patcher text. Payload before compression: the signature's length
// (unsigned 64-bit, little-endian), the signature (little-endian bytes), the
// JSON text without its terminating zero. Also the MD5 digest call.
// Any thread; no shared state.
#include "qor/qor_jcrypto.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstring>

#include "qor/qor_atom.h"
#include "qor/qor_compression.h"
#include "qor/qor_json.h"
#include "qor/qor_object.h"
#include "qor/qor_sysmem.h"

namespace {

constexpr t_ptr_int k_digest_length = 32;
constexpr t_ptr_int k_length_field = 8;

// A key whose parts can be checked before use.
class CheckedKey : public juce::RSAKey {
public:
    explicit CheckedKey(const char* text)
        : juce::RSAKey(parse(text))
    {
    }
    // Both parts non-negative, exponent non-zero, modulus above 1 (a modulus of
    // 1 would never reduce the value and the toolkit's loop would not end).
    bool usable() const
    {
        return !part1.isNegative() && !part2.isNegative() && !part1.isZero() && part2.compare(juce::BigInteger(1)) > 0;
    }

private:
    // Text without a comma is no key: keep it from the toolkit's parser.
    static juce::String parse(const char* text)
    {
        return std::strchr(text, ',') ? juce::String::fromUTF8(text) : juce::String("0,0");
    }
};

void store_u64_le(unsigned char* p, t_uint64 v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

t_uint64 load_u64_le(const unsigned char* p)
{
    t_uint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The JSON text of a dictionary, copied out of a writer; null on failure.
char* dictionary_json(t_dictionary* d, t_ptr_int* length)
{
    t_jsonwriter* w = jsonwriter_new();
    if (!w)
        return nullptr;
    char* copy = nullptr;
    t_handle out = nullptr;
    if (jsonwriter_writedictionary(w, d) == QOR_ERR_NONE && jsonwriter_getoutput(w, &out) == QOR_ERR_NONE && out &&
        *out) {
        *length = static_cast<t_ptr_int>(std::strlen(*out));
        copy = sysmem_newptr(*length + 1);
        if (copy)
            std::memcpy(copy, *out, static_cast<size_t>(*length) + 1);
    }
    object_free(w);
    return copy;
}

}  // namespace

QOR_BEGIN_C

t_errorcode md5_hash(const void* bytes, t_ptr_int count, char** out)
{
    if (out)
        *out = nullptr;
    if (!bytes || count <= 0 || !out)
        return QOR_ERR_GENERIC;
    const juce::String hex = juce::MD5(bytes, static_cast<size_t>(count)).toHexString();
    char* text = sysmem_newptr(k_digest_length + 1);
    if (!text)
        return QOR_ERR_GENERIC;
    std::memcpy(text, hex.toRawUTF8(), k_digest_length);
    text[k_digest_length] = 0;
    *out = text;
    return QOR_ERR_NONE;
}

t_errorcode rsakey_apply(const char* key, const void* bytes, t_ptr_int count, char** out, t_ptr_int* outlen)
{
    if (out)
        *out = nullptr;
    if (outlen)
        *outlen = 0;
    if (!key || !bytes || count <= 0 || !out || !outlen)
        return QOR_ERR_GENERIC;
    const CheckedKey k(key);
    if (!k.usable())
        return QOR_ERR_GENERIC;
    juce::BigInteger value;
    value.loadFromMemoryBlock(juce::MemoryBlock(bytes, static_cast<size_t>(count)));
    if (value.isZero() || !k.applyToValue(value))
        return QOR_ERR_GENERIC;
    const juce::MemoryBlock result = value.toMemoryBlock();
    const auto size = static_cast<t_ptr_int>(result.getSize());
    char* block = sysmem_newptr(size + 1);
    if (!block)
        return QOR_ERR_GENERIC;
    if (size)
        std::memcpy(block, result.getData(), static_cast<size_t>(size));
    block[size] = 0;
    *out = block;
    *outlen = size;
    return QOR_ERR_NONE;
}

t_errorcode jcrypto_dictionarytosignedtext(const char* key, t_dictionary* d, t_handle h)
{
    if (!key || !d || !h)
        return QOR_ERR_GENERIC;
    t_ptr_int jsonlen = 0;
    char* json = dictionary_json(d, &jsonlen);
    if (!json)
        return QOR_ERR_GENERIC;
    char* digest = nullptr;
    char* signature = nullptr;
    t_ptr_int siglen = 0;
    t_errorcode err = QOR_ERR_GENERIC;
    if (md5_hash(json, jsonlen, &digest) == QOR_ERR_NONE &&
        rsakey_apply(key, digest, k_digest_length, &signature, &siglen) == QOR_ERR_NONE) {
        const t_ptr_int total = k_length_field + siglen + jsonlen;
        char* payload = total <= INT32_MAX ? sysmem_newptr(total) : nullptr;
        if (payload) {
            auto* p = reinterpret_cast<unsigned char*>(payload);
            store_u64_le(p, static_cast<t_uint64>(siglen));
            std::memcpy(p + k_length_field, signature, static_cast<size_t>(siglen));
            std::memcpy(p + k_length_field + siglen, json, static_cast<size_t>(jsonlen));
            err = compression_compressjson(payload, static_cast<t_int32>(total), h);
            sysmem_freeptr(payload);
        }
    }
    sysmem_freeptr(signature);
    sysmem_freeptr(digest);
    sysmem_freeptr(json);
    return err;
}

t_errorcode jcrypto_signedtexttodictionary(const char* key, const char* text, t_int32 length, t_dictionary** out)
{
    if (out)
        *out = nullptr;   // a caller's uninitialised pointer is never mistaken for a dictionary
    if (!key || !text || !out)
        return QOR_ERR_GENERIC;
    t_handle h = sysmem_newhandle(0);
    if (!h)
        return QOR_ERR_GENERIC;
    t_errorcode err = compression_decompressjson(text, length, h);
    if (err != QOR_ERR_NONE) {
        sysmem_freehandle(h);
        return err;
    }
    // The decompressor added one terminating zero after the payload.
    const t_ptr_int handlesize = sysmem_handlesize(h);
    const t_ptr_int size = handlesize > 0 ? handlesize - 1 : 0;
    const auto* payload = reinterpret_cast<const unsigned char*>(*h);
    if (size < k_length_field) {
        sysmem_freehandle(h);
        return QOR_ERR_GENERIC;
    }
    const t_uint64 n = load_u64_le(payload);
    if (n > static_cast<t_uint64>(size - k_length_field)) {
        sysmem_freehandle(h);
        return QOR_ERR_GENERIC;
    }
    const auto siglen = static_cast<t_ptr_int>(n);
    char* result = nullptr;
    t_ptr_int resultlen = 0;
    err = rsakey_apply(key, payload + k_length_field, siglen, &result, &resultlen);
    if (err != QOR_ERR_NONE) {
        sysmem_freehandle(h);
        return err;
    }
    const char* json = reinterpret_cast<const char*>(payload + k_length_field + siglen);
    const auto jsonlen = static_cast<t_ptr_int>(strnlen(json, static_cast<size_t>(handlesize - k_length_field - siglen)));
    char* digest = nullptr;
    err = md5_hash(json, jsonlen, &digest);
    if (err == QOR_ERR_NONE && resultlen == k_digest_length && std::memcmp(result, digest, k_digest_length) == 0) {
        t_jsonreader* reader = jsonreader_new();
        t_atom value{};
        err = reader ? jsonreader_parse_len(reader, json, jsonlen, &value) : t_errorcode(QOR_ERR_GENERIC);
        if (err == QOR_ERR_NONE && value.a_type == A_OBJ && value.a_w.w_obj) {
            if (atomisdictionary(&value))
                *out = reinterpret_cast<t_dictionary*>(value.a_w.w_obj);
            else
                object_free(value.a_w.w_obj);
        }
        if (reader)
            object_free(reader);
    }
    sysmem_freeptr(digest);
    sysmem_freeptr(result);
    sysmem_freehandle(h);
    return err;
}

QOR_END_C
