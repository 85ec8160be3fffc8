// The remote-object protocol: messages written byte for byte, read back, and
// the reader's refusals (lines without the keywords, lengths out of bounds,
// bodies cut short, endless lines), over in-memory connections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qor/qor.h"
#include "qorremote/qorremote_internal.h"
#include "qorremote/tcpconnection.h"
#include "console_capture.h"

namespace {

using qor::remote::makeMemoryStream;
using qor::remote::memoryStreamWritten;

// A connection over a memory stream: `input` is what the reader will find, and whatever the writer
// sends is kept for `written`. It owns `c` and frees it on destruction, so each connection belongs
// to one Conn.
struct Conn {
    t_object* c;
    explicit Conn(const std::string& input = std::string(), size_t chunk = 0)
        : c(tcpconnection_newwithstream(makeMemoryStream(input.data(), input.size(), chunk)))
    {
    }
    ~Conn() { object_free(c); }
    // Built from pointer and length because messages hold NUL bytes, which would end a C string
    // early. A null pointer gives the empty string.
    std::string written() const
    {
        size_t n = 0;
        const char* p = memoryStreamWritten(tcpconnection_stream(c), &n);
        return std::string(p ? p : "", n);
    }
};

// Sends one message over a fresh connection and returns the exact bytes written. Success is
// checked with EXPECT, as gtest's ASSERT macros can't be used in a function that returns a value.
// An empty `body` goes out as a null pointer with length 0, which is how a message without a body
// is asked for.
std::string send(const char* selector, std::vector<t_atom> atoms, t_atom_long flags = 0, const std::string& body = "")
{
    qorremote_init();
    Conn conn;
    EXPECT_EQ(qorremote_sendmessage(conn.c, gensym(selector), static_cast<long>(atoms.size()), atoms.data(), flags,
                                    static_cast<long>(body.size()), body.empty() ? nullptr : body.data()),
              0);
    return conn.written();
}

t_atom L(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom F(double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}
t_atom S(const char* s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

// Takes ownership of the atoms and body the reader hands out and frees them at the end of the
// scope. Use a new one for each message: a second read into the same object would overwrite the
// pointers and leak the first results.
struct Read {
    long result = 0;
    t_symbol* selector = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    t_atom_long flags = 0;
    long bodylength = 0;
    char* body = nullptr;
    ~Read()
    {
        if (av)
            sysmem_freeptr(av);
        if (body)
            sysmem_freeptr(body);
    }
};

// Fills the caller's Read by reference, because a copied Read would free the same pointers twice.
// The connection is gone when this returns, so the tests also rely on the results outliving it.
void read(const std::string& input, Read& r, size_t chunk = 0)
{
    qorremote_init();
    Conn conn(input, chunk);
    r.result = qorremote_doreadmessage(conn.c, &r.selector, &r.ac, &r.av, &r.flags, &r.bodylength, &r.body);
}

TEST(RemoteProtocol, WorkedExamplesByteForByte)
{
    const std::string request = send("object_method_typed", {L(2), S("addpath"), S("patches"), L(1)});
    // The explicit length is needed because the literal holds a NUL. It adds up as 58 characters
    // of text, then NUL, CR and LF, which makes 61.
    EXPECT_EQ(request, std::string("remote message object_method_typed 2 \"addpath\" \"patches\" 1\0\r\n", 61));
    EXPECT_EQ(request.size(), 61u);

    t_atom unknown = {};
    unknown.a_type = A_NOTHING;
    const std::string reply = send("object_method_typed_response", {L(0), unknown});
    EXPECT_EQ(reply, std::string("remote message object_method_typed_response 0 <unknown>\0\r\n", 58));

    const std::string withbody = send("object_method_typed_response", {L(0), S("string")}, 0, std::string("patches\0", 8));
    // content-length counts the body alone: 8 for "patches" with its NUL. The CR LF after the body
    // comes on top, so the total is 74 bytes of header line, 8 of body and 2 of ending, 84 in all.
    EXPECT_EQ(withbody, std::string("remote content-length 8 message object_method_typed_response 0 \"string\"\0\r\n"
                                    "patches\0\r\n", 84));
}

TEST(RemoteProtocol, FlagsAndLengthOnlyWhenPresent)
{
    EXPECT_EQ(send("object_get", {S("x")}), std::string("remote message object_get \"x\"\0\r\n", 32));
    EXPECT_EQ(send("object_get", {S("x")}, 1), std::string("remote flags 1 message object_get \"x\"\0\r\n", 40));
    // With both fields present, flags come before content-length. A negative flags value is
    // written with its sign.
    EXPECT_EQ(send("object_get", {S("x")}, -3, "ab"),
              std::string("remote flags -3 content-length 2 message object_get \"x\"\0\r\nab\r\n", 62));
    // no atoms: no space, no NUL
    EXPECT_EQ(send("object_get", {}), "remote message object_get\r\n");
}

TEST(RemoteProtocol, WorkedExamplesReadBack)
{
    Read r;
    read(std::string("remote content-length 8 message object_method_typed_response 0 \"string\"\0\r\npatches\0\r\n", 84), r);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.selector, gensym("object_method_typed_response"));
    ASSERT_EQ(r.ac, 2);
    EXPECT_EQ(atom_getlong(r.av), 0);
    EXPECT_EQ(atom_getsym(r.av + 1), gensym("string"));
    ASSERT_EQ(r.bodylength, 8);
    EXPECT_EQ(std::string(r.body, 8), std::string("patches\0", 8));
    EXPECT_EQ(r.body[8], 0);   // bodies are NUL-ended beyond their length

    Read u;
    read(std::string("remote message object_method_typed_response 0 <unknown>\0\r\n", 58), u, 1);
    ASSERT_EQ(u.result, 0);
    ASSERT_EQ(u.ac, 2);
    // The atom's type is lost on the way: an A_NOTHING atom is written as the bare text <unknown>
    // and comes back as an ordinary symbol.
    EXPECT_EQ(atom_gettype(u.av + 1), A_SYM);
    EXPECT_EQ(atom_getsym(u.av + 1), gensym("<unknown>"));
}

// Atom texts as written, and the atom each arrives as.
TEST(RemoteProtocol, AtomTextsTravelAsWritten)
{
    qorremote_init();
    // An object atom travels only as text, here its class name, and arrives as a symbol. The atom
    // just points at the dictionary, so it must live until the loop has sent it and is freed at
    // the end.
    t_object* dict = static_cast<t_object*>(object_new(gensym("nobox"), gensym("dictionary")));
    t_atom obj;
    atom_setobj(&obj, dict);
    t_atom nothing = {};
    nothing.a_type = A_NOTHING;
    struct Case {
        const char* name;
        t_atom atom;
        const char* text;
        short arrives;
        const char* arrives_as;   // text of the atom read back
    };
    // Floats lose their trailing zeros but keep the point, which is what makes them read back as
    // floats: 2.0 goes as "2." and stays A_FLOAT, while 1e-7 goes as "0." and arrives as zero.
    // Symbols go in quotes, so "123" doesn't turn into a long, and quotes and backslashes inside
    // them are escaped with a backslash.
    const std::vector<Case> cases = {
        {"tiny float", F(1e-7), "0.", A_FLOAT, "0."},
        {"whole float", F(2.0), "2.", A_FLOAT, "2."},
        {"half", F(0.5), "0.5", A_FLOAT, "0.5"},
        {"negative long", L(-42), "-42", A_LONG, "-42"},
        {"digit symbol", S("123"), "\"123\"", A_SYM, "123"},
        {"float-like symbol", S("1.5"), "\"1.5\"", A_SYM, "1.5"},
        {"spaces and quotes", S("a \"b\" c\\d"), "\"a \\\"b\\\" c\\\\d\"", A_SYM, "a \"b\" c\\d"},
        {"object", obj, "dictionary", A_SYM, "dictionary"},
        {"nothing", nothing, "<unknown>", A_SYM, "<unknown>"},
    };
    for (const Case& c : cases) {
        // The leading 7 puts the atom under test in second place, so the space between atoms is
        // covered too and the atom is found at `r.av + 1`.
        t_atom a[2] = {L(7), c.atom};
        const std::string bytes = send("object_get_response", {a[0], a[1]});
        const std::string expect = std::string("remote message object_get_response 7 ") + c.text;
        // The length of 3 matters: this literal starts with NUL, so without it the string would be
        // empty and the line ending would go unchecked.
        EXPECT_EQ(bytes, expect + std::string("\0\r\n", 3)) << c.name;
        Read r;
        read(bytes, r);
        ASSERT_EQ(r.result, 0) << c.name;
        ASSERT_EQ(r.ac, 2) << c.name;
        EXPECT_EQ(atom_gettype(r.av + 1), c.arrives) << c.name;
        if (c.arrives == A_SYM)
            EXPECT_STREQ(atom_getsym(r.av + 1)->s_name, c.arrives_as) << c.name;
        else if (c.arrives == A_FLOAT)
            EXPECT_DOUBLE_EQ(atom_getfloat(r.av + 1), std::atof(c.arrives_as)) << c.name;
        else
            EXPECT_EQ(atom_getlong(r.av + 1), std::atoll(c.arrives_as)) << c.name;
    }
    object_free(dict);
}

TEST(RemoteProtocol, ReaderSkipsLeadingTextAndEmptyLines)
{
    Read r;
    // The blank lines and the word before "remote" are passed over, and parsing starts at the
    // keyword. The 49 bytes are 46 of text, counting the two leading CR LF pairs, and the NUL, CR
    // and LF.
    read(std::string("\r\n\r\nnoise remote flags 5 message object_free 3\0\r\n", 49), r);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.flags, 5);
    EXPECT_EQ(r.selector, gensym("object_free"));
    ASSERT_EQ(r.ac, 1);
    EXPECT_EQ(atom_getlong(r.av), 3);
}

TEST(RemoteProtocol, ReaderRefusals)
{
    struct Case {
        const char* name;
        std::string input;
    };
    // Longer than the longest line the reader takes, even before the keywords in front of it are
    // counted.
    const std::string endless(qor::remote::kMaxLineBytes + 10, 'x');
    const std::vector<Case> cases = {
        {"no remote", std::string("message object_free 1\0\r\n", 24)},
        {"no message", std::string("remote object_free 1\0\r\n", 23)},
        {"negative length", std::string("remote content-length -5 message object_free 1\0\r\n", 50)},
        {"huge length", "remote content-length 99999999999 message object_free\r\n"},
        {"unreadable length", "remote content-length x message object_free\r\n"},
        {"body cut short", "remote content-length 100 message object_free\r\nabc"},
        {"left mid-header", "remote message obj"},
        {"endless line", "remote message " + endless + "\r\n"},
        {"nothing at all", ""},
    };
    for (const Case& c : cases) {
        Read r;
        read(c.input, r, 7);
        EXPECT_EQ(r.result, -1) << c.name;
        // A refusal must leave no atoms and no body behind, so a caller that sees -1 has nothing
        // to free.
        EXPECT_EQ(r.av, nullptr) << c.name;
        EXPECT_EQ(r.body, nullptr) << c.name;
    }
}

TEST(RemoteProtocol, ABodyIsReadEvenWithoutMessageKeyword)
{
    qorremote_init();
    const std::string input = "remote content-length 3 no keyword\r\nabc\r\nremote message object_free 9\r\n";
    // Uses the connection directly instead of `read`, because two messages must be taken from the
    // same stream.
    Conn conn(input, 5);
    Read r;
    EXPECT_EQ(qorremote_doreadmessage(conn.c, &r.selector, &r.ac, &r.av, &r.flags, &r.bodylength, &r.body), -1);
    // the next message on the stream starts right behind the body
    Read next;
    // The outputs for flags, body length and body may be null when the caller doesn't want them.
    // This line also has no NUL before its CR LF, and the reader accepts it.
    EXPECT_EQ(qorremote_doreadmessage(conn.c, &next.selector, &next.ac, &next.av, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(next.selector, gensym("object_free"));
}

TEST(RemoteProtocol, LongSelectorIsCut)
{
    const std::string sel(3000, 's');
    Read r;
    read("remote message " + sel + "\r\n", r);
    ASSERT_EQ(r.result, 0);
    // An overlong selector is shortened, not refused: 3000 characters arrive as the first 2047 and
    // the read still succeeds.
    EXPECT_EQ(std::strlen(r.selector->s_name), 2047u);
}

TEST(RemoteProtocol, EmptyStringResultTravelsWithOneByteBody)
{
    // An empty string is sent as its terminating NUL, a body of length 1. With length 0 the
    // content-length field would be left out, and the message would look like one without a body.
    const std::string bytes = send("object_method_typed_response", {L(0), S("string")}, 0, std::string("\0", 1));
    Read r;
    read(bytes, r);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.bodylength, 1);
}

}  // namespace

namespace {

// The writer refuses what the reader would refuse, and says so in the system log.
TEST(RemoteProtocol, WriterRefusesWhatTheReaderWouldAndSaysWhy)
{
    qorremote_init();
    // A case fills either `atoms` or `symbols`; the body size is separate. `why` decides which
    // branch below is taken: null expects the message to be sent and read back, otherwise it is a
    // piece of the expected log line.
    struct Case {
        const char* name;
        long atoms;        // this many longs
        long symbols;      // or this many symbols of 30,000 characters
        long bodyBytes;
        const char* why;   // in the log line; null: sent
    };
    // Each symbol takes 30,003 bytes on the line: its 30,000 characters, two quotes and a space.
    // So 34 symbols make about 1,020,100 bytes and 35 about 1,050,100, and kMaxLineBytes has to
    // lie between the two. If that limit changes, these counts must change with it.
    const Case cases[] = {
        {"many atoms within both limits", 100000, 0, 0, nullptr},
        {"one atom too many", qor::remote::kMaxMessageAtoms + 1, 0, 0, "atoms"},
        {"a line under the limit", 0, 34, 0, nullptr},
        {"a line over the limit", 0, 35, 0, "a line of"},
        {"a body under the limit", 1, 0, 1L << 20, nullptr},
        {"a body over the limit", 1, 0, qor::remote::kMaxBodyBytes + 1, "a body of"},
    };
    for (const Case& c : cases) {
        std::vector<t_atom> atoms;
        if (c.atoms)
            atoms.assign(static_cast<size_t>(c.atoms), L(1));
        const std::string sym(30000, 'x');
        for (long i = 0; i < c.symbols; ++i)
            atoms.push_back(S(sym.c_str()));
        std::string body(static_cast<size_t>(c.bodyBytes), 'b');
        // Must be in place before the message is sent, or the log line explaining a refusal would
        // be missed.
        qortest::ConsoleCapture capture;
        Conn out;
        // Called directly because `send` expects success, while half of these cases must fail.
        const long r = qorremote_sendmessage(out.c, gensym("object_method_typed"), static_cast<long>(atoms.size()),
                                             atoms.data(), 0, static_cast<long>(body.size()),
                                             body.empty() ? nullptr : body.data());
        const std::string bytes = out.written();
        std::string log;
        for (const std::string& l : capture.syslog())
            log += l;
        if (!c.why) {
            EXPECT_EQ(r, 0) << c.name;
            // and the reader takes it
            Conn in(bytes);
            t_symbol* sel = nullptr;
            long ac = 0;
            t_atom* av = nullptr;
            long blen = 0;
            char* b = nullptr;
            EXPECT_EQ(qorremote_doreadmessage(in.c, &sel, &ac, &av, nullptr, &blen, &b), 0) << c.name;
            // Comparing the counts shows that a large message arrives whole, not merely that the
            // reader accepted it.
            EXPECT_EQ(ac, static_cast<long>(atoms.size())) << c.name;
            EXPECT_EQ(blen, c.bodyBytes) << c.name;
            if (av)
                sysmem_freeptr(av);
            if (b)
                sysmem_freeptr(b);
        } else {
            EXPECT_EQ(r, -1) << c.name;
            // The refusal has to come before the first byte goes out; part of a message would
            // leave the other side waiting for the rest or misreading what follows.
            EXPECT_TRUE(bytes.empty()) << c.name << ": nothing is written";
            EXPECT_NE(log.find("not sent"), std::string::npos) << c.name << ": " << log;
            EXPECT_NE(log.find(c.why), std::string::npos) << c.name << ": " << log;
        }
    }
}

// Where a message's bytes end, as the listener frames requests before the
// reader reads them.
TEST(RemoteProtocol, MessageLengthFramesAsTheReaderReads)
{
    using namespace std::string_literals;
    // `expect` has three meanings: a positive number is how many bytes the first message takes,
    // counting any empty lines before it; 0 means more bytes are needed; -1 means the bytes can
    // never become a valid message.
    struct Case {
        const char* name;
        std::string bytes;
        long expect;
    };
    // The `s` suffix keeps the NUL and what follows it, which a plain literal turned into a string
    // would drop. `req` is 32 bytes; `withBody` is 54: 49 of header line, 3 of body and 2 of CR
    // LF.
    const std::string req = "remote message object_get \"x\"\0\r\n"s;
    const std::string withBody = "remote content-length 3 message object_get \"x\"\0\r\nabc\r\n"s;
    // A message counts as complete once its body is there, without waiting for the closing CR LF:
    // 52 of the 54 bytes are enough. A CR LF that arrives later is then just an empty line ahead
    // of the next message, which is skipped and counted with it. An endless line is refused before
    // its newline is seen, so a listener needn't buffer it without limit.
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"half a line", "remote mess", 0},
        {"a whole line", req, static_cast<long>(req.size())},
        {"empty lines first", "\r\n\n" + req, static_cast<long>(req.size() + 3)},
        {"a line led by its NUL is empty", "\0\r\n"s + req, static_cast<long>(req.size() + 3)},
        {"the line without its body", withBody.substr(0, withBody.size() - 5), 0},
        {"the body without its CR LF", withBody.substr(0, withBody.size() - 2), static_cast<long>(withBody.size() - 2)},
        {"no remote", "hello\r\n", -1},
        {"a negative length", "remote content-length -3 message x\r\n", -1},
        {"a length over the limit", "remote content-length 99999999999 message x\r\n", -1},
        {"an endless line", std::string(qor::remote::kMaxLineBytes + 10000, 'z'), -1},
        {"a line over the limit", std::string(qor::remote::kMaxLineBytes + 1, 'z') + "\n", -1},
    };
    for (const Case& c : cases) {
        // `scan` carries the position between calls on the same growing buffer, so it must start
        // at 0 for each new one.
        size_t scan = 0;
        EXPECT_EQ(qorremote_messagelength(c.bytes.data(), c.bytes.size(), &scan), c.expect) << c.name;
        // byte by byte the same, the scan resuming
        if (c.bytes.size() < 200) {
            // Goes back to 0 because the call above may have moved it, and this loop starts again
            // from an empty buffer.
            scan = 0;
            long got = 0;
            // Stops at the first answer other than 0, as a listener would. A message must give the
            // same length however its bytes arrive, and a case expecting 0 must give 0 for each
            // shorter prefix as well.
            for (size_t n = 0; n <= c.bytes.size() && got == 0; ++n)
                got = qorremote_messagelength(c.bytes.data(), n, &scan);
            EXPECT_EQ(got, c.expect) << c.name << " (byte by byte)";
        }
    }
}

}  // namespace
