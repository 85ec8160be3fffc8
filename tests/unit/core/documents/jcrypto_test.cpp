// Signed dictionary text and digests: MD5 texts, applying RSA keys (and
// refusing keys that cannot be applied), the exact signed text of a small
// dictionary, verification with the right and wrong keys, tampering, and
// payloads that are short or carry something other than a dictionary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "json_test_support.h"
#include "qor/qor.h"

namespace {

using jsontest::writeDict;

// A 512-bit key pair and the public half of another pair.
const char* kPublic =
    "10001,f0000000000000000000000000000000000000000000000000000000006c16220000000000000000000000000000000000000000"
    "00000000000007131489c429";
// A key is text: the exponent, a comma and the modulus, both in hexadecimal. What this key signs
// can be read back with kPublic.
const char* kPrivate =
    "54285bd7a4285bd7a4285bd7a4285bd7a4285bd7a4285bd7a4285bd7a44e428fe4101befe4101befe4101befe4101befe4101befe4101be"
    "fe4101e6af538c615,f0000000000000000000000000000000000000000000000000000000006c16220000000000000000000000000000"
    "00000000000000000000000007131489c429";
// Has the same exponent as kPublic (hexadecimal 10001 is 65537) but another modulus, so signatures
// made with kPrivate do not match under it.
const char* kOtherPublic =
    "10001,a80000000000000000000000000000000000000000000000000000000001b1e4a000000000000000000000000000000000000000000"
    "0000000000000bb2434eb";

// Frees its handle at the end of the scope, also when a failed ASSERT leaves a test early. text()
// stops at the first zero byte, so it suits framed text but not raw payloads, which contain zeros.
struct JcryptoHandle {
    JcryptoHandle()
        : h(sysmem_newhandle(0))
    {
    }
    ~JcryptoHandle() { sysmem_freehandle(h); }
    JcryptoHandle(const JcryptoHandle&) = delete;
    JcryptoHandle& operator=(const JcryptoHandle&) = delete;
    std::string text() const { return *h ? std::string(*h) : std::string(); }
    t_handle h;
};

std::string md5(const std::string& bytes)
{
    char* out = nullptr;
    // On success the caller owns the text in out, so it is copied into a string and then released
    // with sysmem_freeptr.
    if (md5_hash(bytes.data(), static_cast<t_ptr_int>(bytes.size()), &out) != 0)
        return "<-1>";
    std::string s(out);
    sysmem_freeptr(out);
    return s;
}

// Result bytes of a key, or "<-1>".
std::string applyKey(const char* key, const std::string& bytes)
{
    // Both outputs start with junk values. Only then do the checks in the refusal branch prove
    // that rsakey_apply clears them, and did not merely leave them alone.
    char* out = reinterpret_cast<char*>(1);
    t_ptr_int len = 99;
    if (rsakey_apply(key, bytes.data(), static_cast<t_ptr_int>(bytes.size()), &out, &len) != 0) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(len, 0);
        return "<-1>";
    }
    EXPECT_EQ(out[len], '\0') << "one zero byte follows the result";
    // Built from the length and not as a zero-terminated string, because the result is a number in
    // bytes and may contain zeros.
    std::string s(out, static_cast<size_t>(len));
    sysmem_freeptr(out);
    return s;
}

std::string sign(const char* key, t_dictionary* d)
{
    JcryptoHandle out;
    EXPECT_EQ(jcrypto_dictionarytosignedtext(key, d, out.h), 0);
    return out.text();
}

// Verifies; *d receives the dictionary (the caller's) or null.
t_errorcode verify(const char* key, const std::string& text, t_dictionary** d)
{
    *d = reinterpret_cast<t_dictionary*>(0x10);   // what an uninitialised pointer might hold
    // A result of 0 does not mean that the signature matched. A mismatch also answers 0 and only
    // leaves *d null, so callers have to look at both.
    return jcrypto_signedtexttodictionary(key, text.c_str(), static_cast<t_int32>(text.size()), d);
}

// Frames a payload of signature length, signature and JSON as a signed text does.
std::string framePayload(t_uint64 n, const std::string& signature, const std::string& json)
{
    // The length takes eight bytes, lowest first: 64 becomes 40 00 00 00 00 00 00 00 in
    // hexadecimal. n need not agree with the size of signature, which lets the tests write false
    // lengths.
    std::string payload;
    for (int i = 0; i < 8; ++i)
        payload += static_cast<char>(n >> (8 * i));
    payload += signature + json;
    JcryptoHandle out;
    EXPECT_EQ(compression_compressjson(payload.data(), static_cast<t_int32>(payload.size()), out.h), 0);
    return out.text();
}

std::string payloadOf(const std::string& signed_text)
{
    JcryptoHandle out;
    EXPECT_EQ(compression_decompressjson(signed_text.c_str(), static_cast<t_int32>(signed_text.size()), out.h), 0);
    // Takes the whole handle, since the length field contains zero bytes, and drops the one zero
    // that the decompressor adds at the end.
    return std::string(*out.h, static_cast<size_t>(sysmem_handlesize(out.h) - 1));
}

std::string bytesFromHex(const std::string& hex)
{
    std::string out;
    // Two digits make one byte, so "56c0" gives 0x56 and 0xc0. The condition i + 1 < size leaves
    // out a single digit at the end.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The caller owns the dictionary and releases it with object_free.
t_dictionary* smallDictionary()
{
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("a"), 1);
    return d;
}

TEST(Digest, Md5TextsAreLowerCaseHex)
{
    struct Case {
        std::string bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
        {"", "<-1>"},   // a count of 0 is refused
    };
    for (const Case& c : cases)
        EXPECT_EQ(md5(c.bytes), c.expected) << c.bytes;
    // Starts as a non-null junk pointer, so the null check after the refused call shows that
    // md5_hash cleared it.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(md5_hash(nullptr, 3, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(md5_hash("abc", 3, nullptr), -1);
}

TEST(Digest, KeysApplyAsTheToolkitDoes)
{
    struct Case {
        const char* key;
        std::string bytes;
        std::string expected;
    };
    // Values are read and written with the lowest byte first. For 100 the low digit 1 gives 1^3 =
    // 1 and the digit 3 gives 3^3 = 27; the low digit's result goes on top, so the answer is 1 *
    // 33 + 27 = 60 = 0x3c. In the next case 5^7 = 78125 leaves 14 = 0x0e modulo 33.
    const Case cases[] = {
        {"3,21", "\x02", "\x08"},                    // 2^3 mod 33
        {"3,21", "\x64", "\x3c"},                    // 100 = 3*33 + 1: digits in base 33, 1*33 + 27
        {"7,21", std::string("\x05\x00\x00", 3), "\x0e"},   // trailing zero bytes are not part of the value
        {"1,10001", "\x34\x12", "\x34\x12"},
        {" 3 , 21", "\x02", "\x08"},                // the toolkit skips what is not a digit
        // refused: no key, zero parts, a modulus of 1 (would never reduce), negative parts, no comma, zero value
        {"", "\x02", "<-1>"},
        {"0,21", "\x02", "<-1>"},
        {"3,0", "\x02", "<-1>"},
        {"3,1", "\x02", "<-1>"},
        {"-3,21", "\x02", "<-1>"},
        {"3,-21", "\x02", "<-1>"},
        {"321", "\x02", "<-1>"},
        {"3,21", std::string("\0\0", 2), "<-1>"},
        {"3,21", "", "<-1>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applyKey(c.key, c.bytes), c.expected) << c.key;
    char* out = nullptr;
    t_ptr_int len = 0;
    // A missing key, result pointer or length pointer is each refused on its own, with the other
    // arguments valid.
    EXPECT_EQ(rsakey_apply(nullptr, "\x02", 1, &out, &len), -1);
    EXPECT_EQ(rsakey_apply("3,21", "\x02", 1, nullptr, &len), -1);
    EXPECT_EQ(rsakey_apply("3,21", "\x02", 1, &out, nullptr), -1);
}

TEST(SignedText, ExactTextOfASmallDictionary)
{
    t_dictionary* d = smallDictionary();
    // The signature covers exactly these bytes. If the writer changed its spacing, the expected
    // text below could not match, so the test stops here first.
    ASSERT_EQ(writeDict(d), "{\n\t\"a\" : 1\n}\n");
    // payload: length 64, the signature of md5 "f00bab314e4af4f4423dc1cd4d1a9781", the JSON text
    const std::string expected =
        "<pre><code>\r----------begin_qor5_patcher----------\r"
        "92.3o8bfAHfvNv4dUF63CJj5Oj87uOxYGWD91F2Wb4V1op2uQUtq0LK0FY+D\r"
        "e64MFxz7jmUjZW6aRFJ9b1ck+f4hhYx888a8S1459UyEmJknRJXkBFxUsbA.\r"
        "H.5iXD\r-----------end_qor5_patcher-----------\r</code></pre>\r";
    const std::string text = sign(kPrivate, d);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(compression_istextcompressedjson(text.c_str(), static_cast<t_int32>(text.size())), 1);

    // The payload has 8 + 64 + 13 = 85 bytes: the length, the signature and the JSON text.
    const std::string payload = payloadOf(text);
    const std::string signature = bytesFromHex(
        "56c0ceea68b8f02065f81dcfef599b5e584d860bd1a7398925df8124dd3b031ab107c8f6e7815496490ca8658abe9231179cbb79f803"
        "725c938ef7daf9070adf");
    EXPECT_EQ(payload, std::string("\x40\0\0\0\0\0\0\0", 8) + signature + "{\n\t\"a\" : 1\n}\n");
    // This is the relation that verification rests on: the public key turns the signature back
    // into the 32 characters of the MD5 text of the JSON.
    EXPECT_EQ(applyKey(kPublic, signature), md5("{\n\t\"a\" : 1\n}\n"));

    t_dictionary* back = nullptr;
    // Verifies the literal, not the text signed above, so reading is checked independently of
    // signing.
    EXPECT_EQ(verify(kPublic, expected, &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(writeDict(back), writeDict(d));
    object_free(back);
    object_free(d);
}

TEST(SignedText, RoundTripKeepsTheDictionary)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, gensym("name"), gensym("signed patch"));
    // The list mixes a negative integer, a fraction that binary floating point holds exactly, and
    // a symbol with a two-byte UTF-8 character. The number in the inner dictionary is too large
    // for 32 bits.
    t_atom list[3];
    atom_setlong(&list[0], -4);
    atom_setfloat(&list[1], 0.25);
    atom_setsym(&list[2], gensym("z\xC3\xA9"));
    dictionary_appendatoms(d, gensym("list"), 3, list);
    t_dictionary* inner = dictionary_new();
    dictionary_appendlong(inner, gensym("n"), 123456789012LL);
    dictionary_appenddictionary(d, gensym("inner"), reinterpret_cast<t_object*>(inner));

    const std::string text = sign(kPrivate, d);
    t_dictionary* back = nullptr;
    EXPECT_EQ(verify(kPublic, text, &back), 0);
    ASSERT_NE(back, nullptr);
    // Compares the written JSON, because back is a separate object with its own contents.
    EXPECT_EQ(writeDict(back), writeDict(d));
    // Must come before the next verify(), which overwrites the pointer.
    object_free(back);

    // the text stays readable after its line ends change
    std::string lf = text;
    // The signature covers the JSON inside the payload, not the line ends of the frame, so this
    // change must not affect the result.
    for (char& c : lf)
        if (c == '\r')
            c = '\n';
    EXPECT_EQ(verify(kPublic, lf, &back), 0);
    EXPECT_NE(back, nullptr);
    if (back)
        object_free(back);
    object_free(d);
}

TEST(SignedText, MismatchesHandOutNothing)
{
    t_dictionary* d = smallDictionary();
    const std::string text = sign(kPrivate, d);
    const std::string payload = payloadOf(text);
    std::string tampered = payload;
    tampered[tampered.size() - 3] = '2';   // "1" becomes "2" inside the JSON, not re-signed
    // The changed payload is compressed afresh, so the frame and the zlib checksum are in order
    // and only the signature can reveal the change.
    JcryptoHandle rewrapped;
    ASSERT_EQ(compression_compressjson(tampered.data(), static_cast<t_int32>(tampered.size()), rewrapped.h), 0);

    struct Case {
        const char* name;
        const char* key;
        std::string text;
        long result;
    };
    // Two kinds of answer are kept apart. Text that can be read but does not match its signature
    // gives 0 and no dictionary; text without a marker, or a key that cannot be applied, gives -1.
    const Case cases[] = {
        {"another key", kOtherPublic, text, 0},
        {"the private key", kPrivate, text, 0},
        {"JSON changed", kPublic, rewrapped.text(), 0},
        {"no begin marker", kPublic, "{\"a\" : 1}", -1},
        {"empty key", "", text, -1},
        {"zero modulus", "10001,0", text, -1},
    };
    for (const Case& c : cases) {
        t_dictionary* out = nullptr;
        // verify() puts a junk address into out before the call, so the null check below tests the
        // function and not the initial value.
        EXPECT_EQ(verify(c.key, c.text, &out), c.result) << c.name;
        EXPECT_EQ(out, nullptr) << c.name << ": the out pointer is cleared";
    }
    object_free(d);
}

TEST(SignedText, MalformedPayloadsAreRefused)
{
    const std::string signature = applyKey(kPrivate, md5("[ 1, 2 ]"));
    struct Case {
        const char* name;
        std::string text;
        long result;
    };
    // The false lengths go with a payload of 8 + 3 + 2 = 13 bytes. 2^64 - 1 is the hard one:
    // adding the 8 bytes of the length field wraps round to 7, which would look as if it fitted.
    const Case cases[] = {
        {"shorter than the length field", framePayload(0, "", "").substr(0), -1},
        {"length beyond the payload", framePayload(1000, "abc", "{}"), -1},
        {"length of 2^64 - 1", framePayload(~0ULL, "abc", "{}"), -1},
        {"empty signature", framePayload(0, "", "{}"), -1},
        // signed correctly, but not a dictionary: the reader's answer, no dictionary
        {"signed array", framePayload(signature.size(), signature, "[ 1, 2 ]"), 0},
    };
    for (const Case& c : cases) {
        t_dictionary* out = nullptr;
        EXPECT_EQ(verify(kPublic, c.text, &out), c.result) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    // signed correctly, but not JSON: the reader's error, no dictionary
    const std::string broken = "{ \"a\" : ";
    // The signature is right for the broken text, so the failure has to come from the JSON reader
    // and not from the signature check.
    const std::string sig2 = applyKey(kPrivate, md5(broken));
    t_dictionary* out = nullptr;
    // Accepts any nonzero code, since the value is the reader's own.
    EXPECT_NE(verify(kPublic, framePayload(sig2.size(), sig2, broken), &out), 0);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(jcrypto_signedtexttodictionary(kPublic, nullptr, 10, &out), -1);
    EXPECT_EQ(jcrypto_signedtexttodictionary(kPublic, "x", 1, nullptr), -1);
    JcryptoHandle h;
    EXPECT_EQ(jcrypto_dictionarytosignedtext(kPrivate, nullptr, h.h), -1);
    t_dictionary* d = smallDictionary();
    EXPECT_EQ(jcrypto_dictionarytosignedtext("", d, h.h), -1);
    // A modulus of 1 is refused when a key is applied, and signing has to pass that failure on.
    EXPECT_EQ(jcrypto_dictionarytosignedtext("3,1", d, h.h), -1);
    object_free(d);
}

}  // namespace
