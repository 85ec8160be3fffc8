// The web box with the real page host on a display (run under xvfb-run): a
// local page loads in the host's window inside the patcher window, its title
// and URL leave the box's outlet, and a script navigating to "qormessage:"
// sends a message out of the outlet without leaving the page.
#include <gtest/gtest.h>

#include "display_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/web/docwindow.h"
#include "jpatcherlib/web/jqorweb.h"
#include "jpatcherlib/web/jweb.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/XDisplay.h"
#include "patcher_test_support.h"
#include "qor/qor_create.h"
#include "qor/qor_inletoutlet.h"
#include "qor_support.h"
#include "window_owner_double.h"
#include "x11_probe.h"
#include "method_cast.h"

namespace {

using displaytest::pumpUntil;

// A line counts when it begins with the prefix: rfind with position 0 can match only at the start.
// "title" therefore finds "title Qor web test", and "url " plus an address also accepts a longer
// address that starts the same way.
bool has(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(WebOnDisplay, ALocalPageLoadsAndReportsItsTitleUrlAndMessages)
{
    windowtest::startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    // Both variables are in place before the view and the box are created, and the final 1
    // replaces a value already in the environment.
    setenv("QOR_WEBHOST", QOR_WEBHOST_PATH, 1);
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    ptest::setupClasses();
    patcherview_initclass();
    jwind_initclass();
    jweb_initclass();

    // The process id in the name keeps two runs at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qorweb" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path page = dir / "page.html";
    // The temporary stream closes at the end of this statement, so the page is complete on disk
    // before the box reads it. Its script navigates only if QorScript.exec() returns "A String"
    // and a newline, so the message checked below also proves that the page can call that object
    // and get its answer.
    std::ofstream(page) << "<html><head><title>Qor web test</title></head>"
                           "<body style='background:#2050c0'><p>Hello</p>"
                           "<script>window.onload = function () {"
                           " if (window.QorScript && QorScript.exec() === 'A String\\n')"
                           "  window.location = 'qormessage:loaded/1/2.5'; };</script>"
                           "</body></html>";

    t_jpatcher* p = ptest::newPatcher();
    // Set before the view is made, with the same 400 by 300 size as the box's patching_rect below.
    p->p_defrect = {60, 70, 400, 300};
    t_atom a;
    atom_setobj(&a, p);
    auto* view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a));
    ASSERT_NE(view, nullptr);
    object_attr_setlong(view, gensym("locked"), 1);
    object_method(view, gensym("vis"));

    t_object* rx = static_cast<t_object*>(object_alloc(qortest::qrx_class()));
    auto* got = new std::vector<std::string>();
    reinterpret_cast<qortest::t_qrx*>(rx)->got = got;
    const std::string url = "file://" + page.string();
    t_object* box = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass jweb @patching_rect 0 0 400 300");
    ASSERT_NE(box, nullptr);
    // The receiver is joined to the outlet before "read" is sent, so it misses none of the lines
    // the loading page causes.
    outlet_add(outlet_nth(box, 0), rx);
    atom_setsym(&a, gensym(url.c_str()));
    object_method_typed(box, gensym("read"), 1, &a, nullptr);

    // Each poll runs the scheduler's queue and then looks at the lines received. An "error" line
    // ends the wait too, so a host that cannot start does not cost the full minute.
    auto settled = [&] {
        sched_dequeue();
        return has(*got, "qormessage") || has(*got, "error");
    };
    // The result is not checked: after a timeout the expectations below fail and print the lines
    // that did arrive.
    pumpUntil(settled, std::chrono::milliseconds(60000));
    // Only an error without a title skips the test. An error that comes along with a title goes on
    // to the expectations and fails there.
    if (!has(*got, "title") && has(*got, "error")) {
        // Copied before anything is freed, so the skip message does not depend on what becomes of
        // the received lines. The list cannot be empty here, as an error line was just found in
        // it.
        const std::string why = *got->begin();
        // The patcher goes before the receiver, because the outlet of the box inside it still
        // points at rx.
        object_free(p);
        object_free(rx);
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "the page host cannot run here: " << why;
    }
    EXPECT_TRUE(has(*got, "title Qor web test")) << ::testing::PrintToString(*got);
    EXPECT_TRUE(has(*got, "url " + url)) << ::testing::PrintToString(*got);
    // The slashes in the address part the arguments: "qormessage:loaded/1/2.5" arrives as "loaded
    // 1 2.5".
    EXPECT_TRUE(has(*got, "qormessage loaded 1 2.5")) << "the page script reached the outlet: "
                                                     << ::testing::PrintToString(*got);
    EXPECT_FALSE(has(*got, "error")) << ::testing::PrintToString(*got);
    EXPECT_EQ(object_attr_getsym(box, gensym("url"))->s_name, url) << "the program message left the page where it was";
    MyWebComponent* c = jweb_getcomponent(box, view);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->bridge->windowId(), 0u) << "the host's window is embedded";
    EXPECT_GT(c->getNumChildComponents(), 0);
    // the page's own blue shows inside the box on the screen
    xprobe::Server x;
    ASSERT_TRUE(x.ok());
    const auto centre = c->getScreenBounds().getCentre();
    auto blue = [&] {
        sched_dequeue();
        const xprobe::Rgb px = x.screenPixel(centre.x, centre.y);
        // Each channel may be up to 23 off the page's #2050c0, so red, 32, passes from 9 to 55.
        return std::abs(px.r - 0x20) < 24 && std::abs(px.g - 0x50) < 24 && std::abs(px.b - 0xc0) < 24;
    };
    EXPECT_TRUE(pumpUntil(blue, std::chrono::milliseconds(30000)))
        << "screen pixel at the box: " << x.screenPixel(centre.x, centre.y).r << " "
        << x.screenPixel(centre.x, centre.y).g << " " << x.screenPixel(centre.x, centre.y).b;

    if (const char* shot = std::getenv("QOR_WEB_SCREENSHOT")) {
        // for looking at: the window's area of the screen as a PNG
        const auto area = patcherview_get_component(view)->getScreenBounds();
        juce::Image img(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        for (int yy = 0; yy < area.getHeight(); yy += 1)
            for (int xx = 0; xx < area.getWidth(); xx += 1) {
                const xprobe::Rgb px = x.screenPixel(area.getX() + xx, area.getY() + yy);
                img.setPixelAt(xx, yy, juce::Colour((juce::uint8)px.r, (juce::uint8)px.g, (juce::uint8)px.b));
            }
        juce::File out(shot);
        // A FileOutputStream appends to a file that exists, so an old screenshot has to go first.
        out.deleteFile();
        juce::FileOutputStream os(out);
        juce::PNGImageFormat().writeImageToStream(img, os);
    }
    object_free(p);   // frees the view, its window and the box; the host stops
    // Runs what is still queued while the receiver exists.
    sched_dequeue();
    object_free(rx);
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A stand-in for the file database's SQL connection ("sqlite"): every query
// answers one record whose content holds the text searched for.
struct FakeResult {
    // The header stays first, so the object's address, &ob and the FakeResult pointer the methods
    // receive are all the same.
    t_object ob;
    // Records not yet handed out: db_exec sets 1, and nextrecord counts it down.
    long left;
    // Owns the field texts, while ptrs only points into them. Both are created in db_exec and
    // deleted in result_free.
    std::vector<std::string>* row;
    std::vector<char*>* ptrs;
};
struct FakeDb {
    t_object ob;
};
// The SQL texts in the order they were run. The list lives as long as the process and nothing
// clears it, so indexes count from the first query of the run.
std::vector<std::string>& queries()
{
    static std::vector<std::string> q;
    return q;
}
// Null until defineFakeDb has run; db_exec needs it to allocate results.
t_class* s_result = nullptr;

// The count travels in the pointer-sized return value. It is what remains, so it drops to 0 once
// the record is fetched.
void* result_numrecords(FakeResult* x) { return reinterpret_cast<void*>(static_cast<t_ptr_int>(x->left)); }
// Returns null when no record is left and then leaves n and fields untouched. The pointers handed
// out lead into the result's own strings and hold until the next call or until the result is
// freed.
void* result_nextrecord(FakeResult* x, long* n, char*** fields)
{
    if (x->left <= 0)
        return nullptr;
    --x->left;
    x->ptrs->clear();
    for (auto& s : *x->row)
        x->ptrs->push_back(s.data());
    *n = static_cast<long>(x->ptrs->size());
    *fields = x->ptrs->data();
    return x;
}
void result_free(FakeResult* x)
{
    delete x->row;
    delete x->ptrs;
}
void* db_new(t_symbol*, long, t_atom*)
{
    static t_class* c = nullptr;
    (void)c;
    return object_alloc(class_findbyname(gensym("nobox"), gensym("sqlite")));
}
// Logs the query and hands a new one-record result back through out; the return value is null for
// every query.
void* db_exec(FakeDb*, const char* sql, t_object** out)
{
    queries().push_back(sql);
    auto* r = static_cast<FakeResult*>(object_alloc(s_result));
    r->left = 1;
    // The quoted word decides the shape of the record: two fields, name and file, for help files,
    // and three, ending in a text that contains "metro", for other queries.
    const bool help = std::string(sql).find("'helpfile'") != std::string::npos;
    r->row = help ? new std::vector<std::string>{"metro", "metro.qorhelp"}
                  : new std::vector<std::string>{"Timing <page>", "timing.html", "About Timing: the metro object ticks."};
    r->ptrs = new std::vector<char*>();
    *out = &r->ob;
    return nullptr;
}

void defineFakeDb()
{
    // The class names are registered once per process; a later call changes nothing.
    if (s_result)
        return;
    s_result = class_new("fakedb_result", nullptr, as_method(result_free), sizeof(FakeResult), nullptr, 0);
    class_addmethod(s_result, reinterpret_cast<method>(result_numrecords), "numrecords", A_CANT, 0);
    class_addmethod(s_result, reinterpret_cast<method>(result_nextrecord), "nextrecord", A_CANT, 0);
    class_register(gensym("nobox"), s_result);
    t_class* db = class_new("sqlite", reinterpret_cast<method>(db_new), nullptr, sizeof(FakeDb), nullptr, A_GIMME, 0);
    class_addmethod(db, reinterpret_cast<method>(db_exec), "execstring_safe", A_CANT, 0);
    class_register(gensym("nobox"), db);
}

TEST(DocumentationOnDisplay, OneWindowServesEveryStyleAndKeepsEachStylesRectangle)
{
    windowtest::startToolkit();
    ASSERT_TRUE(qor::xdisplay::available());
    setenv("QOR_WEBHOST", QOR_WEBHOST_PATH, 1);
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    ptest::setupClasses();
    patcherview_initclass();
    jwind_initclass();
    jweb_initclass();
    docwindow_initclass();

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qordoc" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The space in the name makes the test cover escaping: the address must come out as
    // "a%20page.html".
    std::ofstream(dir / "a page.html") << "<html><head><title>A</title></head><body>a</body></html>";
    std::ofstream(dir / "timing.html") << "<html><head><title>T</title></head><body>t</body></html>";

    t_object* w = docwindow_show(gensym((dir / "a page.html").c_str()), gensym("tutorial"), 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(docwindow_current(), w);
    t_object* web = docwindow_webbox(w);
    ASSERT_NE(web, nullptr);
    // the box reads its page a moment later (deferred): polled
    const auto urlIs = [&](const std::string& want) {
        return pumpUntil([&] {
            sched_dequeue();
            return std::string(object_attr_getsym(web, gensym("url"))->s_name) == want;
        });
    };
    EXPECT_TRUE(urlIs("file://" + dir.string() + "/a%20page.html"))
        << "a file name is shown through its file URL: " << object_attr_getsym(web, gensym("url"))->s_name;
    t_object* view = jpatcher_get_firstview(jbox_get_patcher(web));
    ASSERT_NE(view, nullptr);
    const double moved[4] = {50, 60, 700, 500};
    object_attr_setdouble_array(view, gensym("rect"), 4, const_cast<double*>(moved));
    // the view reads back the rectangle it was given once its window took it
    EXPECT_TRUE(pumpUntil([&] {
        sched_dequeue();
        double now[4] = {0, 0, 0, 0};
        return object_attr_getdouble_array(view, gensym("rect"), 4, now) == 4 &&
               std::equal(now, now + 4, moved);
    })) << "the view never stood at its new rectangle";

    // Changing the style is what has to save the tutorial rectangle, so the view must already
    // report the moved one. The page need not exist, as only the box's address is checked.
    t_object* again = docwindow_show(gensym("file:///nowhere/ref.html"), gensym("reference"), 0);
    EXPECT_EQ(again, w) << "the same window is reused";
    double r[4];
    docwindow_stylerect(gensym("tutorial"), r);
    EXPECT_EQ(std::vector<double>(r, r + 4), std::vector<double>(moved, moved + 4))
        << "the tutorial style keeps the rectangle the window had";
    EXPECT_TRUE(urlIs("file:///nowhere/ref.html")) << object_attr_getsym(web, gensym("url"))->s_name;

    // a search writes a results page and shows it
    defineFakeDb();
    // The quotes in the search text must be doubled inside the SQL string: metro "x" becomes
    // "%metro ""x""%".
    docwindow_search(w, "metro \"x\"");
    // Four queries with one record each give the total of 4 expected in the page below.
    ASSERT_EQ(queries().size(), 4u);
    EXPECT_NE(queries()[0].find("LIKE \"%metro \"\"x\"\"%\""), std::string::npos) << queries()[0];
    // Read without polling, so the search must have changed the address by the time it returns.
    const std::string shown = object_attr_getsym(web, gensym("url"))->s_name;
    EXPECT_NE(shown.find("/qor/docwindow/search/results/searchresults1.html"), std::string::npos) << shown;
    const std::string path = juce::URL::removeEscapeChars(juce::String(shown.substr(7))).toStdString();
    const juce::String html = juce::File(juce::String(path)).loadFileAsString();
    EXPECT_TRUE(html.contains(" 4 total search results")) << html;
    // From the record "metro", "metro.qorhelp" the first field becomes the link's text and the
    // second both parts of its target.
    EXPECT_TRUE(html.contains("<li><a href=\"qor:openfilefront/metro.qorhelp/metro.qorhelp\">metro</a></li>")) << html;
    EXPECT_TRUE(html.contains("Help Patchers (1 results)")) << html;

    object_free(jbox_get_patcher(web));   // closing the window frees it
    EXPECT_EQ(docwindow_current(), nullptr);
    sched_dequeue();
    std::filesystem::remove_all(dir);
}

}  // namespace
