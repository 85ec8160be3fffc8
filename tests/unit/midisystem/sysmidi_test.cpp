// The MIDI system over the loopback driver: ports and their lookups, the
// input ring (wrap, time stamps, overflow from a pump thread, long sysex),
// the sysmidi messages and their errors, deleted ports with packets queued,
// and the driver preferences files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "console_capture.h"
#include "core/app/translation.h"
#include "core/sched/sched_internal.h"
#include "midi_support.h"

namespace {

using miditest::drain;
using miditest::driver;

// Looks the object up through the symbol at each call, so it follows whatever is bound to #SM at
// that moment. The result is not checked for null here.
t_object* sm()
{
    return static_cast<t_object*>(gensym("#SM")->s_thing);
}

// The text is parsed as in a message box: the first atom becomes the selector and the rest the
// arguments, hence size minus one and data plus one. Quotes keep a name with a space in one atom,
// as in "Loopback 1". The ASSERT leaves this helper only, not the test that called it.
void send(const char* text)
{
    std::vector<t_atom> av = bt::parse(text);
    ASSERT_FALSE(av.empty());
    typedmess(sm(), atom_getsym(av.data()), static_cast<short>(av.size() - 1), av.data() + 1);
}

class SysMidi : public miditest::Midi {};

TEST_F(SysMidi, LoopbackMakesTwoPairsAndTheChannelCountsFollow)
{
    EXPECT_EQ(sysmidi_numinports(), 2);
    EXPECT_EQ(sysmidi_numoutports(), 2);
    // Each port counts for 16 channels, so two ports give 32.
    EXPECT_EQ(sysmidi_inchans(), 32);
    EXPECT_EQ(sysmidi_outchans(), 32);
    // The last argument of these lookups chooses the direction: 1 for input ports, 0 for output
    // ports. Indexes start at 0, so index 2 is the first one past the two ports and gives null.
    EXPECT_STREQ(sysmidi_indextoname(0, 1)->s_name, "Loopback 1");
    EXPECT_STREQ(sysmidi_indextoname(1, 0)->s_name, "Loopback 2");
    EXPECT_EQ(sysmidi_indextoname(2, 1), nullptr);
    EXPECT_EQ(sysmidi_hasdriver(), 1);
    // The lookups by id, by number and by index must all agree on the same port. The number 2
    // finds the port whose index is 1.
    t_sysmidiport* p = sysmidi_indextoport(1, 1);
    EXPECT_EQ(sysmidi_idtoport(p->id, 1), p);
    EXPECT_EQ(sysmidi_data1toport(2, 1), p);
    EXPECT_EQ(sysmidi_porttoindex(p, 1), 1);
}

TEST_F(SysMidi, AutosetupGivesLettersAndOffsetsAndParseportFindsThem)
{
    EXPECT_EQ(sysmidi_indextoport(0, 1)->abbrev, 1);
    EXPECT_EQ(sysmidi_indextoport(1, 1)->abbrev, 2);
    // Offsets advance by 16 channels per port, so index 1 begins at 16.
    EXPECT_EQ(sysmidi_indextoport(1, 1)->offset, 16);
    struct Case {
        const char* name;
        long input;
        long index;   // expected port, -1 none
        long found;
        long abbrev;
    } cases[] = {
        {"b", 1, 1, 1, 2},
        {"a", 0, 0, 1, 1},
        {"Loopback 2", 1, 1, 1, 2},
        {"zz", 1, 0, 0, 0},   // no such name: the first port, not found
        {"q", 1, 0, 0, 0},    // a letter no port has
    };
    for (const Case& c : cases) {
        // Both start at -1, a value no row expects, so the zeros of the rows that find nothing
        // must really have been written by the call.
        long abbrev = -1, found = -1;
        // An unknown name still yields a usable id, that of the first port. A caller can tell this
        // from a real match by the found flag alone.
        const t_atom_long id = sysmidi_parseport(gensym(c.name), c.input, &abbrev, &found);
        EXPECT_EQ(id, sysmidi_indextoport(c.index, c.input)->id) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(abbrev, c.abbrev) << c.name;
    }
    // The way back from an offset: 16 leads to index 1, here on the output side, and the line
    // below goes from the id to 16 on the input side.
    EXPECT_EQ(sysmidi_offsettoport(16, 0), sysmidi_indextoport(1, 0));
    EXPECT_EQ(sysmidi_idtooffset(sysmidi_indextoport(1, 1)->id, 1), 16);
}

TEST_F(SysMidi, ARecordEndingAtTheWrapSizeSendsBothPositionsToZero)
{
    t_sysmidi* x = sysmidi_getinstance();
    t_sysmidiport* in = sysmidi_indextoport(0, 1);
    t_uint8 bytes[3] = {0x90, 60, 100};
    // A record with a time stamp takes 25 bytes besides its data, 8 more than the 17 of a record
    // without one.
    const t_atom_long size = 25 + 3;
    // Equal positions mean an empty ring. Placed 28 bytes before the wrap size, the next record
    // fills the space exactly, the edge where a position could be left at the wrap size instead of
    // going to 0.
    x->s_readpos = x->s_writepos = x->s_wrapsize - size;
    // The fourth argument is 0 here, so the time in the fifth is stored with the record. With 1,
    // as further down, the record carries no time stamp.
    sysmidi_enqbigpacket(in, bytes, 3, 0, 5.0);
    EXPECT_EQ(x->s_writepos, 0);
    void* port = nullptr;
    t_uint8* got = nullptr;
    double t = 0;
    long n = 0;
    ASSERT_EQ(sysmidi_rcvpacket(&port, &got, &t, &n), 0);
    EXPECT_EQ(port, in);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(t, 5.0);
    EXPECT_EQ(got[2], 100);
    // The read position has moved already, before sysmidi_dispatchdone ends the dispatch of this
    // packet.
    EXPECT_EQ(x->s_readpos, 0);
    EXPECT_EQ(sysmidi_rcvpacket(&port, &got, &t, &n), -1);
    sysmidi_dispatchdone();
    // a record without a time stamp takes 17 + n bytes
    sysmidi_enqbigpacket(in, bytes, 3, 1, 0);
    // The write position was 0 before this call, so its new value is the size of the record: 20.
    EXPECT_EQ(x->s_writepos, 17 + 3);
    drain();
}

TEST_F(SysMidi, APumpThreadOverflowingTheRingLosesWholePacketsOnlyAndCountsThem)
{
    t_sysmidiport* in = sysmidi_indextoport(0, 1);
    const t_atom_long dropped0 = sysmidi_droppedcount();
    constexpr long kSent = 20000;   // 28 bytes each: far more than the ring holds
    std::thread pump([in] {
        for (long i = 0; i < kSent; ++i) {
            // Each packet carries its own number in its data: the low seven bits, then the next
            // seven, so both bytes stay below 0x80. Packet 300 holds 44 and 2, since 2 * 128 + 44
            // = 300. The time stamp holds the whole number.
            t_uint8 b[3] = {0x90, static_cast<t_uint8>(i & 127), static_cast<t_uint8>((i >> 7) & 127)};
            sysmidi_enqbigpacket(in, b, 3, 0, static_cast<double>(i));
        }
    });
    // Joined before the first take, so nothing is read while the thread writes. The ring must
    // fill, and the count of lost packets can be read without a race.
    pump.join();
    const t_atom_long dropped = sysmidi_droppedcount() - dropped0;
    EXPECT_GT(dropped, 0);
    long taken = 0;
    long expected = 0;
    for (;;) {
        void* port = nullptr;
        t_uint8* got = nullptr;
        double t = 0;
        long n = 0;
        if (sysmidi_rcvpacket(&port, &got, &t, &n) != 0)
            break;
        ASSERT_EQ(n, 3);
        ASSERT_EQ(port, in);
        const long i = static_cast<long>(t);
        ASSERT_EQ(got[0], 0x90);
        ASSERT_EQ(got[1], i & 127) << "packet " << i;
        ASSERT_EQ(got[2], (i >> 7) & 127) << "packet " << i;
        // All records have the same size and no space is freed during the writing, so once one
        // does not fit, none after it does. What was kept is therefore an unbroken run from 0.
        ASSERT_EQ(i, expected) << "packets come in order, the first ones kept";
        ++expected;
        ++taken;
        // Called after the bytes have been checked, since it ends the dispatch of the packet they
        // belong to.
        sysmidi_dispatchdone();
    }
    // Every packet is either taken or counted as dropped; one lost without being counted would
    // make the sum too small.
    EXPECT_EQ(taken + dropped, kSent);
}

TEST_F(SysMidi, ConcurrentPumpAndTakeKeepEveryPacketWhole)
{
    t_sysmidiport* in = sysmidi_indextoport(0, 1);
    const t_atom_long dropped0 = sysmidi_droppedcount();
    constexpr long kSent = 50000;
    std::atomic<bool> done{false};
    std::thread pump([&] {
        for (long i = 0; i < kSent; ++i) {
            t_uint8 b[3] = {0xB0, static_cast<t_uint8>(i & 127), static_cast<t_uint8>((i >> 7) & 127)};
            sysmidi_enqbigpacket(in, b, 3, 0, static_cast<double>(i));
        }
        // Set after the last packet is queued, so a reader that sees it true knows that nothing
        // more will come.
        done = true;
    });
    long taken = 0, last = -1;
    for (;;) {
        void* port = nullptr;
        t_uint8* got = nullptr;
        double t = 0;
        long n = 0;
        // Read after the take, the flag could turn true between an empty take and the test, with a
        // last packet queued in that gap. The loop would then leave it in the ring and the sum at
        // the end would not match.
        const bool finished = done;   // read before the take: an empty ring after it is final
        if (sysmidi_rcvpacket(&port, &got, &t, &n) != 0) {
            if (finished)
                break;
            continue;
        }
        const long i = static_cast<long>(t);
        // Packets may be dropped while both threads run, so gaps in the numbers are allowed here;
        // a repeated or reordered packet is not.
        ASSERT_GT(i, last);
        ASSERT_EQ(got[1], i & 127);
        last = i;
        ++taken;
        sysmidi_dispatchdone();
    }
    pump.join();
    // The dropped count is read after the join, when the other thread can no longer change it.
    EXPECT_EQ(taken + (sysmidi_droppedcount() - dropped0), kSent);
}

TEST_F(SysMidi, ALongSysexIsSplitIntoRecordsAndArrivesWholeAtSysexin)
{
    t_object* sx = bt::make("sysexin", "a");
    ASSERT_NE(sx, nullptr);
    auto* outs = new bt::Outs(sx);
    std::vector<t_uint8> msg(1000);
    msg[0] = 0xF0;
    // The bytes between the first and the last stay below 0x80, so no status byte occurs inside
    // the message.
    for (size_t i = 1; i + 1 < msg.size(); ++i)
        msg[i] = static_cast<t_uint8>(i & 127);
    msg.back() = 0xF7;
    t_sysmidi* x = sysmidi_getinstance();
    // The ring must be empty before the positions are set by hand, or waiting records would be
    // thrown away unseen.
    ASSERT_EQ(drain(), 0);
    x->s_readpos = x->s_writepos = 0;   // an empty ring, from its start
    const t_atom_long w0 = x->s_writepos;
    sysmidi_enqbigpacket(sysmidi_indextoport(0, 1), msg.data(), 1000, 1, 0);
    // The modulo gives the distance also when the write position has wrapped behind the start.
    const t_atom_long used = (x->s_writepos - w0 + x->s_wrapsize) % x->s_wrapsize;
    // A record of 276 bytes has 17 bytes of overhead and room for 259 of data. Three hold 777
    // bytes and the fourth the remaining 223, so the ring grows by 1000 + 68 = 1068.
    EXPECT_EQ(used, 1000 + 4 * 17) << "four records of at most 276 bytes";
    EXPECT_EQ(drain(), 4);
    bt::Lines got = bt::take();
    // sysexin gives one integer for each byte, with the first and last byte of the message
    // included.
    ASSERT_EQ(got.size(), 1000u);
    for (size_t i = 0; i < msg.size(); ++i)
        ASSERT_EQ(got[i], "o0 int " + std::to_string(msg[i])) << i;
    delete outs;
    object_free(sx);
}

TEST_F(SysMidi, AnOversizedChannelPacketIsDroppedAndCounted)
{
    const t_atom_long d0 = sysmidi_droppedcount();
    // 400 bytes are more than the 259 that fit in one record. The status byte 0x90 does not begin
    // a system-exclusive message, so the packet is not split as the one above was, and it counts
    // as one loss.
    std::vector<t_uint8> big(400, 0x40);
    big[0] = 0x90;
    sysmidi_enqbigpacket(sysmidi_indextoport(0, 1), big.data(), 400, 1, 0);
    EXPECT_EQ(sysmidi_droppedcount(), d0 + 1);
    EXPECT_EQ(drain(), 0);
}

TEST_F(SysMidi, MessageErrorsAreQuotedWithTheSelector)
{
    struct Case {
        const char* message;
        const char* error;
    } cases[] = {
        {"createinport", "sysmidi: createinport: missing arguments"},
        {"createoutport 3", "sysmidi: createoutport: bad arguments"},
        {"createinport \"Loopback 1\" loopback", "sysmidi: createinport: port Loopback 1 already exists"},
        {"createinport fresh nodriver", "sysmidi: createinport: no driver nodriver"},
        {"deleteinport", "sysmidi: deleteinport: missing arguments"},
        {"deleteoutport nothere", "sysmidi: deleteoutport: no port nothere"},
        {"deleteinport \"Loopback 1\"", "sysmidi: deleteinport: port Loopback 1 cannot be deleted"},
        {"inportinfo nothere someone", "sysmidi: inportinfo: no port nothere"},
        {"driver 5", "sysmidi_driver: bad message"},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so the count of 1 covers this message alone and an error
        // posted twice fails as well.
        qortest::ConsoleCapture capture;
        send(c.message);
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, c.error), 1u) << c.message;
    }
    // None of the refused messages may have made or removed an input port.
    EXPECT_EQ(sysmidi_numinports(), 2);
}

TEST_F(SysMidi, InportinfoSendsSevenAtomsToTheBoundReceiver)
{
    t_object* s = reinterpret_cast<t_object*>(bt::sink("info"));
    // Setting s_thing binds the sink to the name that the message gives as receiver. It is cleared
    // again before the sink is freed, so the symbol does not keep a pointer to a freed object.
    gensym("midi_info_receiver")->s_thing = s;
    send("inportinfo \"Loopback 2\" midi_info_receiver");
    gensym("midi_info_receiver")->s_thing = nullptr;
    bt::Lines got = bt::take();
    ASSERT_EQ(got.size(), 1u);
    const t_sysmidiport* p = sysmidi_indextoport(1, 1);
    // After the sink's own name and the selector come the seven atoms. "Loopback 2" is one of
    // them, a single symbol although it prints as two words.
    EXPECT_EQ(got[0], "info infolist Loopback 2 loopback " + std::to_string(p->id) + " 2 16 1 0");
    object_free(s);
}

TEST_F(SysMidi, EnableChangesTellTheDriverWithThePreviousValue)
{
    t_sysmidiport* last = nullptr;
    long previous = -1;
    // The counter may hold calls from earlier work, so the test compares with this starting value.
    // The two out pointers may be null when just the count is wanted.
    const long calls = loopback_enablecalls(driver(), nullptr, nullptr);
    // In portenable the value comes first and the direction second, and here 1 means output. That
    // is the reverse of the sysmidi_ lookups, where 1 means input.
    send("portenable \"Loopback 2\" 0 1");
    EXPECT_EQ(loopback_enablecalls(driver(), &last, &previous), calls + 1);
    EXPECT_EQ(last, sysmidi_indextoport(1, 0));
    // The port already holds the new value when the driver is told, so the old one has to be
    // passed beside it.
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(last->enabled, 0);
    send("enable 0 0");
    EXPECT_EQ(loopback_enablecalls(driver(), &last, &previous), calls + 2);
    EXPECT_EQ(last, sysmidi_indextoport(0, 1));
    send("outenable 7 0");   // no such port: nothing
    EXPECT_EQ(loopback_enablecalls(driver(), nullptr, nullptr), calls + 2);
}

TEST_F(SysMidi, ADeletedPortWithRecordsQueuedIsRetiredAndItsObjectsMoved)
{
    send("createinport Dyn loopback");
    send("createoutport Dyn loopback");
    t_sysmidiport* in = sysmidi_nametoport(gensym("Dyn"), 1);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->dynamic, 1);
    EXPECT_EQ(sysmidi_numinports(), 3);
    // Three input ports of 16 channels each.
    EXPECT_EQ(sysmidi_inchans(), 48);
    t_object* n = bt::make("notein", "Dyn");
    ASSERT_NE(n, nullptr);
    auto* outs = new bt::Outs(n);
    t_object* out = bt::make("noteout", "Dyn");
    // The velocity goes to the right inlet first and is stored; the pitch in the left inlet then
    // sends the note. The stored 99 shows up again in the transcript below.
    bt::feed(out, 1, "99");
    bt::feed(out, 0, "60");
    for (int i = 0; i < 50; ++i) {
        t_uint8 b[3] = {0x90, 61, 1};
        sysmidi_enqbigpacket(in, b, 3, 1, 0);
    }
    // Fifty records for this port are still in the ring at this point, so the port cannot simply
    // be forgotten.
    send("deleteinport Dyn");
    send("deleteoutport Dyn");
    EXPECT_EQ(sysmidi_nametoport(gensym("Dyn"), 1), nullptr);
    EXPECT_EQ(sysmidi_numinports(), 2);
    drain();
    EXPECT_TRUE(bt::take().empty()) << "records of the deleted port are skipped";
    // the notein moved to the first input port; the noteout to the first output
    t_object* o1 = bt::make("noteout", "a");
    bt::feed(o1, 1, "70");
    bt::feed(o1, 0, "62");
    drain();
    // The note sent through port a comes back as input on the first port, where the moved notein
    // hears it. Outlets fire from right to left: channel, velocity, pitch.
    EXPECT_EQ(bt::take(), (bt::Lines{"o2 int 1", "o1 int 70", "o0 int 62"}));
    bt::feed(out, 0, "63");
    // The second note comes from the noteout that was made for the deleted port. It now reaches
    // the first output and still has its velocity of 99.
    EXPECT_EQ(miditest::transcript(1), (std::vector<int>{0x90, 62, 70, 0x90, 63, 99}));
    drain();
    bt::take();
    object_free(o1);
    object_free(out);
    delete outs;
    object_free(n);
}

TEST_F(SysMidi, ADeletedPortIsFreedOnlyAfterItsPacketIsDispatched)
{
    send("createinport Dyn2 loopback");
    t_sysmidiport* in = sysmidi_nametoport(gensym("Dyn2"), 1);
    ASSERT_NE(in, nullptr);
    t_uint8 b[3] = {0x90, 61, 1};
    sysmidi_enqbigpacket(in, b, 3, 1, 0);
    void* port = nullptr;
    t_uint8* got = nullptr;
    double t = 0;
    long len = 0;
    ASSERT_EQ(sysmidi_rcvpacket(&port, &got, &t, &len), 0);   // taken, its dispatch not ended
    send("deleteinport Dyn2");
    // The taken packet still refers to the port, so deletion moves it to the retired ones instead
    // of freeing it.
    EXPECT_EQ(sysmidi_retiredcount(), 1);
    EXPECT_EQ(static_cast<t_sysmidiport*>(port)->deletemark, 1);   // still readable
    sysmidi_dispatchdone();
    void* p2 = nullptr;
    EXPECT_EQ(sysmidi_rcvpacket(&p2, &got, &t, &len), -1);
    // The count is back to zero once the dispatch has ended and a further take has found the ring
    // empty.
    EXPECT_EQ(sysmidi_retiredcount(), 0);
}

TEST_F(SysMidi, PreferencesAreWrittenInOrderAndReadBack)
{
    send("createinport Pref loopback");
    send("portabbrev innum \"Loopback 1\" 3");
    send("portoffset innum \"Loopback 1\" 48");
    send("portenable \"Loopback 2\" 0 1");
    sysmidi_savedriverprefs(driver());
    short folder = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &folder), 0);
    char full[MAX_PATH_CHARS];
    ASSERT_EQ(path_toabsolutesystempath(folder, "midi@loopback.txt", full), 0);
    std::ifstream f(full);
    std::stringstream ss;
    ss << f.rdbuf();
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(ss, line))
        if (!line.empty())
            lines.push_back(line);
    // One heading, three lines for each of three inputs, one createport line for the dynamic port,
    // three lines for each of two outputs and the line of the driver: 18 in all.
    ASSERT_EQ(lines.size(), 1u + 3 * 3 + 1 + 2 * 3 + 1);
    EXPECT_EQ(lines[0].rfind("qor midi driverselect", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "#SM portabbrev innum \"Loopback 1\" 3;");
    EXPECT_EQ(lines[2], "#SM portoffset innum \"Loopback 1\" 48;");
    EXPECT_EQ(lines[3], "#SM portenable \"Loopback 1\" 1 0;");
    EXPECT_EQ(lines[5], "#SM portoffset innum \"Loopback 2\" 16;");
    // The createport line stands before the three settings of Pref, at 8 to 10, so that reading
    // the file from top to bottom makes the port before it is set.
    EXPECT_EQ(lines[7], "#SM createport innum Pref;");
    EXPECT_EQ(lines[10], "#SM portenable Pref 1 0;");
    EXPECT_EQ(lines[11], "#SM portabbrev outnum \"Loopback 1\" 1;");
    EXPECT_EQ(lines[16], "#SM portenable \"Loopback 2\" 0 1;");
    EXPECT_EQ(lines.back(), "#MD pairs 2;");
    // changed, then read back
    send("portabbrev innum \"Loopback 1\" 9");
    send("portoffset innum \"Loopback 1\" 0");
    send("portenable \"Loopback 2\" 1 1");
    send("deleteinport Pref");
    sysmidi_restoreprefs(driver());
    EXPECT_EQ(sysmidi_nametoport(gensym("Loopback 1"), 1)->abbrev, 3);
    EXPECT_EQ(sysmidi_nametoport(gensym("Loopback 1"), 1)->offset, 48);
    EXPECT_EQ(sysmidi_nametoport(gensym("Loopback 2"), 0)->enabled, 0);
    t_sysmidiport* pref = sysmidi_nametoport(gensym("Pref"), 1);
    ASSERT_NE(pref, nullptr) << "the dynamic port is made again";
    EXPECT_EQ(pref->dynamic, 1);
    // The port and the file are removed so that neither is left for other tests.
    send("deleteinport Pref");
    std::filesystem::remove(full);
}

TEST_F(SysMidi, PortMenuItemsMarkTheCurrentPort)
{
    long count = 0;
    t_symbol** items = nullptr;
    // With no current port the entry for all devices carries the "!" mark. The array belongs to
    // the caller, who frees it with sysmem_freeptr.
    sysmidi_listportitems(0, nullptr, 1, &count, &items);
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(items[0]->s_name, "-");
    EXPECT_STREQ(items[1]->s_name, "!All Devices by Channel");
    EXPECT_STREQ(items[4]->s_name, "Loopback 2");
    sysmem_freeptr(items);
    sysmidi_listportitems(1, sysmidi_indextoport(1, 0), 0, &count, &items);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(items[2]->s_name, "!Loopback 2");
    sysmem_freeptr(items);
}

// With a language active the menus show "All Devices by Channel" translated.
std::vector<std::string> g_popped;
// Stands in for the popup menu. It copies the names into strings, so that they can be read after
// the dialog has returned, whatever becomes of the array.
long record_popup(t_symbol** items, long count, long, long, long)
{
    g_popped.clear();
    for (long i = 0; i < count; ++i)
        g_popped.push_back(items[i]->s_name);
    return -1;
}

TEST_F(SysMidi, AllDevicesByChannelIsTranslated)
{
    // The process id in the folder name keeps test runs at the same time apart. The last part of
    // the path is the language.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qor_midi_tr_" + std::to_string(::getpid())) / "fr";
    std::filesystem::create_directories(dir);
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the folder is activated.
    std::ofstream(dir / "midi.csv") << "\"All Devices by Channel\",\"Tous les appareils par canal\"\n";
    short folder = 0;
    char name[MAX_FILENAME_CHARS] = "";
    ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
    ASSERT_EQ(translation_activatefolder(gensym("fr"), folder), 0);
    long count = 0;
    t_symbol** items = nullptr;
    sysmidi_listportitems(0, nullptr, 1, &count, &items);
    ASSERT_EQ(count, 5);
    // The mark is put before the translated text; the table has the phrase without it.
    EXPECT_STREQ(items[1]->s_name, "!Tous les appareils par canal");
    sysmem_freeptr(items);
    sysmidi_listportitems(0, sysmidi_indextoport(0, 1), 1, &count, &items);
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(items[1]->s_name, "Tous les appareils par canal");
    sysmem_freeptr(items);
    static const t_sysmidi_windowhooks hooks = {nullptr, nullptr, record_popup};
    sysmidi_setwindowhooks(&hooks);
    t_sysmidiport* p = nullptr;
    EXPECT_EQ(sysmidi_inputdialog(gensym("notein"), 0, &p), 0);
    ASSERT_FALSE(g_popped.empty());
    EXPECT_EQ(g_popped[0], "Tous les appareils par canal");
    // The hooks and the translation are both taken back, as other tests expect the English text.
    sysmidi_setwindowhooks(nullptr);
    translation_deactivate();
    std::filesystem::remove_all(dir.parent_path());
}

// A real-time byte that came first in a record (it broke into a long
// system-exclusive message) goes to the real-time objects, and the rest of the
// record on to the message.
TEST_F(SysMidi, ARealTimeByteAtTheHeadOfARecordKeepsTheRest)
{
    t_object* sx = bt::make("sysexin", "a");
    t_object* rt = bt::make("rtin", "a");
    ASSERT_NE(sx, nullptr);
    ASSERT_NE(rt, nullptr);
    bt::t_sink* sxs = bt::sink("sx");
    bt::t_sink* rts = bt::sink("rt");
    bt::connect(sx, 0, sxs);
    bt::connect(rt, 0, rts);
    t_sysmidiport* in = sysmidi_indextoport(0, 1);
    // No 0xF7 ends this record, so the message is still open when the second one arrives.
    t_uint8 first[3] = {0xF0, 0x7D, 0x01};
    t_uint8 rest[5] = {0xF8, 0xFE, 0x02, 0x03, 0xF7};
    sysmidi_enqbigpacket(in, first, 3, 1, 0);
    sysmidi_enqbigpacket(in, rest, 5, 1, 0);
    EXPECT_EQ(drain(), 2);
    // The two real-time bytes, 248 and 254, go to rtin, while sysexin continues with 2 and 3 as if
    // nothing had come between.
    EXPECT_EQ(bt::take(), (bt::Lines{"sx int 240", "sx int 125", "sx int 1", "rt int 248", "rt int 254",
                                     "sx int 2", "sx int 3", "sx int 247"}));
    // The connections are removed while sinks and objects still exist; the objects are freed
    // afterwards.
    outlet_rm(outlet_nth(sx, 0), sxs);
    outlet_rm(outlet_nth(rt, 0), rts);
    object_free(sxs);
    object_free(rts);
    object_free(sx);
    object_free(rt);
}

TEST_F(SysMidi, TheReportListsEveryPort)
{
    qortest::ConsoleCapture capture;
    sysmidi_listinfo();
    const t_sysmidiport* p = sysmidi_indextoport(1, 0);
    EXPECT_TRUE(capture.contains("input ports"));
    EXPECT_TRUE(capture.contains("output ports"));
    EXPECT_TRUE(capture.contains(" 2 -- Loopback 2 (loopback) b 2 " + std::to_string(p->id) + " 16"));
}

// The scheduler's poll asks the MIDI system whether input waits: an empty ring
// lets the main tick sleep however many drivers are loaded; a packet from a
// driver's thread wakes the sleeping tick once and keeps it awake until taken.
std::atomic<int> g_midiwakes{0};
void count_midiwake()
{
    g_midiwakes.fetch_add(1);
}

TEST_F(SysMidi, AnEmptyRingLetsTheTickSleepAndAPacketWakesIt)
{
    sysmidi_connect();
    // Waiting input and the queues below are emptied first, so that old work is not what keeps the
    // tick awake.
    drain();
    sysqelem_dequeue();
    sched_dequeue();
    g_midiwakes = 0;
    sched_settickwakehook(count_midiwake);
    ASSERT_EQ(sysmidi_hasdriver(), 1);
    EXPECT_EQ(sysmidi_pending(), 0);
    EXPECT_GT(sched_ticksleep(100), 0) << "drivers loaded, nothing waiting: the tick may sleep";
    EXPECT_EQ(sched_tickasleep(), 1);

    t_sysmidiport* out = sysmidi_indextoport(0, 0);
    // Output to a loopback port comes back as input, which makes this thread act as a driver's
    // input thread.
    std::thread driverthread([out] { sysmidi_sendbytes(out, 3, 0x90, 60, 100); });
    driverthread.join();
    EXPECT_EQ(sysmidi_pending(), 1);
    EXPECT_EQ(g_midiwakes.load(), 1) << "the packet wakes the sleeping tick";
    EXPECT_EQ(sched_ticksleep(100), 0) << "input waits: no sleep";
    sysmidi_sendbytes(out, 3, 0x80, 60, 0);
    EXPECT_EQ(g_midiwakes.load(), 1) << "an awake tick is not woken again";
    EXPECT_EQ(drain(), 2);
    EXPECT_EQ(sysmidi_pending(), 0);
    EXPECT_GT(sched_ticksleep(100), 0) << "all taken: the tick may sleep again";
    // The tick is set awake and the hook removed, so this state does not reach the tests that
    // follow.
    sched_tickawake();
    sched_settickwakehook(nullptr);
}

}  // namespace
