// The help popover: a small locked patcher in a popup holder window under a
// box, a bubble ("helpoverui") behind a markup text with a link and an "i"
// button that open the operators' documentation; or the operator's own help
// patcher when one exists. Also the box action menu of a patcher view.
#include "jpatcherlib/browser/helpover.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/files/loader_patcher.h"
#include "core/object/class_methods.h"
#include "core/object/objectlayer.h"
#include "core/object/prelude.h"
#include "jpatcherlib/browser/obc.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/commands/jpopupmenu.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_menus.h"
#include "qor/qor_path.h"
#include "qor/qor_preferences.h"
#include "qor/qor_sched.h"

using qor::as_method;

namespace {

// Shows help for a box in a bubble popup and builds the action menu of a patcher view.
// helpover_create loads a help patcher file or makes a popover, whose constructor builds a small
// patcher; its view is made at the first "vis". A link click, a button change or the view's
// "patcherview_invis" message queues the popover's end through helpover_freelater, while the
// freeing of its box or patcher ends it at once. The menu code is separate: tabmenu_build fills a
// TabMenu, tabmenu_choose sends the picked command and tabmenu_free releases it, in that order.
struct t_helpover {
    t_object header;
    t_object* patcher;
    t_object* view;
    t_object* box;
    t_object* ownerview;
    t_symbol* helpname;
    t_symbol* name_space;
    const char* description;   // not owned
    t_symbol* domain;
    t_object* textbox;
    t_object* button;
    t_qelem* later;            // frees the popover (and opens the documentation) on the main queue
    char opendoc;
};

struct t_helpoverui {
    t_jbox b;
};

t_class* s_helpover_class = nullptr;
t_class* s_helpoverui_class = nullptr;

std::string helpover_fontname()
{
    // A missing or empty preference falls back to Arial, so both the measuring and the text box
    // get a usable name.
    t_symbol* f = preferences_getsym("system_fontname");
    return f != nullptr && f->s_name[0] ? f->s_name : "Arial";
}

// ---- the bubble -------------------------------------------------------------------------------------

void* helpoverui_new(t_symbol*, long argc, t_atom* argv)
{
    // The box is built only from a dictionary; without one there is nothing to set it up from and
    // creation fails.
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* x = static_cast<t_helpoverui*>(object_alloc(s_helpoverui_class));
    if (x == nullptr)
        return nullptr;
    if (jbox_new(&x->b, 558, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // The saved attributes are applied after jbox_new has set the box up and before jbox_ready
    // ends its construction.
    attr_dictionary_process(x, d);
    jbox_ready(&x->b);
    return x;
}

void helpoverui_free(t_helpoverui* x)
{
    jbox_free(&x->b);
}

void helpoverui_paint(t_helpoverui* x, t_object* view)
{
    t_rect r {};
    jbox_get_rect_for_view(&x->b.b_ob, view, &r);
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (g == nullptr)
        return;
    // Only the size is used: drawing is relative to the box's own top left corner, wherever the
    // box sits.
    const double w = r.width, h = r.height;
    // The body starts 16 pixels down, which leaves that strip for the arrow. The arrow is centred
    // at w / 2, and helpover_makepatcherview centres the popup under the box, so it points at the
    // box.
    jgraphics_bubble(g, 0, 16, w, h - 16, 7, w / 2, 0, 0, 0.5, 16);
    t_jpattern* p = jgraphics_pattern_create_linear(0, 0, 0, h);
    jgraphics_pattern_add_color_stop_rgba(p, 0, 0.47, 0.47, 0.47, 1);
    // The two middle stops lie close together, so the grey changes fastest around the middle: at a
    // height of 84 that is between 37.8 and 46.2.
    jgraphics_pattern_add_color_stop_rgba(p, 0.45, 0.36, 0.36, 0.36, 1);
    jgraphics_pattern_add_color_stop_rgba(p, 0.55, 0.26, 0.26, 0.26, 1);
    jgraphics_pattern_add_color_stop_rgba(p, 1, 0.16, 0.16, 0.16, 1);
    jgraphics_set_source(g, p);
    // The path is kept after filling because the stroke below draws the outline along the same
    // path.
    jgraphics_fill_preserve(g);
    jgraphics_pattern_destroy(p);
    jgraphics_set_source_rgba(g, 0.25, 0.25, 0.25, 1);
    jgraphics_stroke(g);
}

// ---- the popover ------------------------------------------------------------------------------------

void helpover_later_task(t_helpover* x)
{
    // Runs from the queue element. The documentation is asked for first because x->domain is read
    // here and x is gone after object_free. When no "qor" object is bound to the symbol, the
    // popover is still freed.
    if (x->opendoc) {
        if (auto* qor = static_cast<t_object*>(gensym("qor")->s_thing)) {
            t_atom a;
            atom_setsym(&a, gensym(helpover_docname(x->domain)));
            object_method_typed(qor, gensym("showdoc"), 1, &a, nullptr);
        }
    }
    object_free(x);
}

void helpover_freelater(t_helpover* x)
{
    // Setting the element again while it is pending does not queue a second run, so several
    // reasons to close lead to one free.
    if (x->later != nullptr)
        qelem_set(x->later);
}

void helpover_linkaction(t_helpover* x)
{
    // Reached from the text's link through its listener message and from the button through
    // helpover_notify. The flag must be set before the task is queued, since the task reads it to
    // tell a request for documentation from a plain dismissal.
    x->opendoc = 1;
    helpover_freelater(x);
}

void helpover_setmarkuptext(t_helpover* x)
{
    // The description is read here and while measuring, both during construction, and only its
    // pointer is kept. The caller's string must therefore live at least until helpover_new
    // returns.
    const std::string text = helpover_markuptext(x->helpname ? x->helpname->s_name : "", x->description);
    object_method(x->textbox, gensym("prepend2"), text.c_str());
}

void helpover_bringtofront(t_object* patcher, t_object* box)
{
    t_atom a;
    atom_setobj(&a, box);
    object_method_typed(patcher, gensym("bringtofront"), 1, &a, nullptr);
}

// Builds the patcher and its boxes. On failure x->patcher stays null; the popover still exists,
// but helpover_makepatcherview then makes no view and "vis" does nothing.
void helpover_makepatcher(t_helpover* x)
{
    t_dictionary* d = dictionary_sprintf("@defrect 0 0 1000 1000 @bgcolor 1. 1. 1. 0. @presentation 0 @boxfadetime 0 "
                                         "@toolbarid \"\"");
    if (d == nullptr)
        return;
    t_atom a;
    atom_setobj(&a, d);
    x->patcher = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    object_free(d);
    if (x->patcher == nullptr)
        return;
    // The patcher is locked and cannot scroll, so it behaves as a fixed panel whose link and
    // button take clicks. Everything must therefore fit the height computed below.
    object_attr_setlong(x->patcher, gensym("locked"), 1);
    object_attr_setlong(x->patcher, gensym("enablehscroll"), 0);
    object_attr_setlong(x->patcher, gensym("enablevscroll"), 0);

    // the height follows the wrapped description: one line more than it needs, and the margins
    const std::string font = helpover_fontname();
    t_jfont* f = jfont_create(font.c_str(), JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 11);
    t_jtextlayout* l = jtextlayout_create();
    const std::string plain = helpover_strip_tags(x->description);
    // The wrap width of 184 is the 200 pixel width less the text box's border of 8 on both sides.
    // It has to change together with those two numbers, or the measured line count no longer
    // matches what the text box shows.
    jtextlayout_set(l, plain.c_str(), f, 0, 0, 184, 1000, static_cast<t_jgraphics_text_justification>(JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_TOP),
                    static_cast<t_jgraphics_textlayout_flags>(0));
    double tw = 0, th = 0, fw = 0, fh = 0;
    long lines = 0;
    jtextlayout_measuretext(l, 0, -1, 1, &tw, &th, &lines);
    // Only the height of the sample word is used, as the height of one line.
    jfont_text_measure(f, "foo", &fw, &fh);
    jtextlayout_destroy(l);
    jfont_destroy(f);
    // An empty description still counts as one line, so the bubble keeps a minimum height.
    if (lines < 1)
        lines = 1;
    // Three lines at a measured height of 12.6 give (3 + 1) * 13 + 32 = 84. The extra line leaves
    // room for the link line that helpover_markuptext puts above the description.
    const double height = (lines + 1) * std::round(fh) + 32;
    t_rect pr {0, 0, 200, height};
    jpatcher_set_rect(x->patcher, &pr);

    // The bubble is made first and fills the whole patcher; the boxes made after it are brought to
    // the front so that it stays behind them.
    newobject_sprintf(x->patcher, "@qorclass helpoverui @patching_rect %.2f %.2f %.2f %.2f", 0.0, 0.0, 200.0, height);
    // The text starts 16 pixels down to match the bubble's body, below the arrow. The font name is
    // quoted because it may contain spaces, which would otherwise split it into several attribute
    // values.
    x->textbox = newobject_sprintf(x->patcher,
                                   "@qorclass markup @patching_rect %.2f %.2f %.2f %.2f @border 8 @fontname %s @fontsize 11",
                                   0.0, 16.0, 200.0, height - 16, ("\"" + font + "\"").c_str());
    if (x->textbox != nullptr) {
        helpover_bringtofront(x->patcher, x->textbox);
        helpover_setmarkuptext(x);
        // The text box sends "linkaction" to the popover when its link is used, so this name must
        // match the message added in helpover_initclass.
        object_attr_setobj(x->textbox, gensym("listener"), &x->header);
        object_attr_setsym(x->textbox, gensym("listenermessage"), gensym("linkaction"));
        object_attr_setparse(x->textbox, gensym("textcolor"), "1. 1. 1. 1.");
        object_attr_setparse(x->textbox, gensym("linkcolor"), ".43 .82 1. 1.");
        object_attr_setparse(x->textbox, gensym("linkunderline"), "0");
        object_attr_setparse(x->textbox, gensym("linkbold"), "1");
    }
    x->button = newobject_sprintf(x->patcher,
                                  "@qorclass host.button @patching_rect %.2f %.2f %.2f %.2f @hint \"%s\" "
                                  "@activebgcolor .62 .66 .74 1.",
                                  182.0, 20.0, 13.0, 13.0, "Open Fyx Documentation");
    t_object* label = newobject_sprintf(x->patcher,
                                        "@qorclass comment @patching_rect %.2f %.2f %.2f %.2f @fontname \"Times New Roman "
                                        "bold italic\" @fontsize 10 @textcolor 1. 1. 1. 1. @text i",
                                        183.0, 18.0, 13.0, 13.0);
    if (x->button != nullptr) {
        helpover_bringtofront(x->patcher, x->button);
        // Attaching makes the button's "modified" notice arrive in helpover_notify, which treats
        // it as a click. It is done after the button is complete, so the setup of its attributes
        // is not taken for one.
        object_attach_byptr(x, x->button);
    }
    // The letter is raised last so that it lies above the button, which it nearly covers: 183, 18
    // against 182, 20, both 13 by 13.
    if (label != nullptr)
        helpover_bringtofront(x->patcher, label);
    // registered, so that its "free" notice reaches the popover when something else frees it
    object_attach_byptr_register(x, x->patcher, gensym("nobox"));
}

void* helpover_new(t_object* ownerview, t_symbol* name_space, t_object* box, t_symbol* helpname,
                   const char* description)
{
    auto* x = static_cast<t_helpover*>(object_alloc(s_helpover_class));
    if (x == nullptr)
        return nullptr;
    // The owner view is kept as a plain pointer without attaching to it, so no notice clears it.
    // It is read when the popup view is made.
    x->ownerview = ownerview;
    x->name_space = name_space ? name_space : gensym("");
    x->box = box;
    x->helpname = helpname ? helpname : gensym("");
    x->description = description ? description : "";
    x->domain = gensym("common");   // the namespace's class information answers nothing here
    x->later = qelem_new(x, as_method(helpover_later_task));
    // Registering the box lets its "free" notice reach helpover_notify. When registration is
    // refused, for example because the box already has a registration, a plain attachment is tried
    // instead.
    if (object_attach_byptr_register(x, box, gensym("nobox")) != QOR_ERR_NONE)
        object_attach_byptr(x, box);
    helpover_makepatcher(x);
    return x;
}

void helpover_free(t_helpover* x)
{
    if (x->later != nullptr)
        qelem_free(x->later);
    // Detaching from the box and the button comes before the patcher is freed, so that their
    // notices no longer reach a popover that is being taken apart.
    if (x->box != nullptr)
        object_detach_byptr(x, x->box);
    if (x->button != nullptr)
        object_detach_byptr(x, x->button);
    // The view goes before the patcher it displays. The field is cleared first, so that code
    // called back during the free finds no view.
    if (x->view != nullptr) {
        t_object* v = x->view;
        x->view = nullptr;
        object_free(v);
    }
    if (x->patcher != nullptr) {
        t_object* p = x->patcher;
        // Without this detach, the patcher's own "free" notice would come back to helpover_notify
        // and free the popover a second time.
        object_detach_byptr(x, p);
        x->patcher = nullptr;
        object_free(p);
    }
}

void helpover_makepatcherview(t_helpover* x)
{
    if (x->patcher == nullptr)
        return;
    t_dictionary* d = dictionary_sprintf("@autodismiss 1 @followownerview 1 @borderthickness 0. @bordercornersize 2. "
                                         "@candragbackground 0");
    if (d == nullptr)
        return;
    // The owner view is stored as a reference, so freeing the dictionary below leaves the view
    // itself alone.
    if (x->ownerview != nullptr)
        dictionary_appendobject_flags(d, gensym("ownerview"), x->ownerview, OBJ_FLAG_REF);
    t_rect pr {};
    jpatcher_get_rect(x->patcher, &pr);
    // centred under the box, 4 pixels below it, in screen coordinates
    t_rect br {};
    // This is the fallback: without an owner view, or when the box has no rectangle in it, the
    // popup opens at 0, 0 with the patcher's size.
    t_rect wr {0, 0, pr.width, pr.height};
    if (x->ownerview != nullptr && jbox_get_rect_for_view(x->box, x->ownerview, &br) == QOR_ERR_NONE) {
        if (PatcherComponent* c = patcherview_get_component(x->ownerview)) {
            int cx = 0, cy = 0;
            c->canvasToContent(br.x + br.width / 2, br.y + br.height + 4, cx, cy);
            // The content position ignores scrolling, so the viewport's offset is taken off before
            // going to the screen: content x 500 in a view scrolled by 120 is local x 380.
            juce::Point<int> local(cx - c->getViewport()->getViewPositionX(), cy - c->getViewport()->getViewPositionY());
            const juce::Point<int> s = c->localPointToGlobal(local);
            // With the box's centre at screen x 400 and a width of 200, the popup starts at 300.
            wr.x = s.x - pr.width / 2;
            wr.y = s.y;
        }
    }
    t_atom av[3];
    atom_setobj(av, x->patcher);
    atom_setsym(av + 1, gensym("jpopupholder"));
    atom_setobj(av + 2, d);
    x->view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 3, av));
    object_free(d);
    if (x->view == nullptr)
        return;
    // As owner, the popover is the object that has to answer "patcherview_invis", which is how it
    // learns that the popup was dismissed.
    object_attr_setobj(x->view, gensym("owner"), &x->header);
    object_attr_set_rect(x->view, gensym("rect"), &wr);
}

void helpover_vis(t_helpover* x)
{
    // The view is made on the first call and reused afterwards. If it could not be made, the next
    // call tries again.
    if (x->view == nullptr)
        helpover_makepatcherview(x);
    if (x->view != nullptr)
        object_method(x->view, gensym("vis"));
}

long helpover_isvisible(t_helpover* x)
{
    if (x->view == nullptr)
        return 0;
    return object_attr_getlong(x->view, gensym("visible")) != 0;
}

void helpover_patcherview_invis(t_helpover* x)
{
    // The popover must not be freed here, because the message comes while the view is still at
    // work and helpover_free would free that view.
    helpover_freelater(x);
}

t_errorcode helpover_notify(t_helpover* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg == gensym("free")) {
        if (sender == x->box) {
            object_detach_byptr(x, x->box);
            // The pointer is cleared before object_free so that helpover_free does not detach from
            // the dying box again.
            x->box = nullptr;
            object_free(x);
        } else if (sender == x->patcher) {
            // the patcher frees its boxes and views itself
            object_detach_byptr(x, x->patcher);
            if (x->button != nullptr)
                object_detach_byptr(x, x->button);
            // All three pointers are cleared before object_free, since helpover_free would
            // otherwise free the patcher and its view a second time.
            x->button = nullptr;
            x->patcher = nullptr;
            x->view = nullptr;
            object_free(x);
        } else if (sender == x->button) {
            x->button = nullptr;
        }
    } else if (msg == gensym("modified") && sender == x->button && x->button != nullptr) {
        helpover_linkaction(x);
    }
    return QOR_ERR_NONE;
}

}  // namespace

std::string map_objectname_to_filename(const char* name)
{
    static const char* const k_helpover_words[][2] = {
        {"+", "plus"}, {"-", "minus"}, {"*", "times"}, {"/", "div"},  {"%", "mod"},    {">", "gt"},
        {"<", "lt"},   {"==", "eq"},   {"!=", "noteq"}, {"<=", "lte"}, {">=", "gte"},
    };
    if (name == nullptr)
        return {};
    // Characters such as "*", "/", "<" and ">" cannot be used in file names on every platform, so
    // whole operator names are replaced by words. Only an exact match counts: "<=" becomes "lte",
    // while a name such as "a+b" is returned as it is.
    for (const auto& w : k_helpover_words)
        if (std::strcmp(name, w[0]) == 0)
            return w[1];
    return name;
}

std::string helpover_strip_tags(const char* description)
{
    if (description == nullptr)
        return {};
    // XML needs a single root element, so the description is wrapped in one before parsing; plain
    // text and several tags side by side then both parse.
    const juce::String wrapped = "<desc>" + juce::String::fromUTF8(description) + "</desc>";
    juce::XmlDocument doc(wrapped);
    std::unique_ptr<juce::XmlElement> e = doc.getDocumentElement();
    // Text that is not well-formed, such as "a < b", comes back unchanged, so the user still sees
    // the description.
    if (e == nullptr || doc.getLastParseError().isNotEmpty())
        return description;
    return e->getAllSubText().toStdString();
}

std::string helpover_markuptext(const char* helpname, const char* description)
{
    // the names and texts go into markup: their own special characters as entities
    auto escape = [](const std::string& s) {
        std::string out;
        for (char c : s) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
            }
        }
        return out;
    };
    // Stripping also turns entities into characters, so escaping has to come after it: "a &lt; b"
    // becomes "a < b" and then "a &lt; b" again. In the other order the tags would be escaped and
    // shown as text.
    const std::string text = escape(helpover_strip_tags(description));
    const std::string name = escape(helpname ? helpname : "");
    char buf[4096];
    std::snprintf(buf, sizeof buf, "<a href=\"doc\" title=\"%s\">%s</a><br />%s<br />", "Open Operator Documentation",
                  name.c_str(), text.c_str());
    std::string out = buf;
    // snprintf leaves at most 4095 characters in the buffer, so this length means the text was cut
    // or just fitted. In the second case the last character is complete and the test below keeps
    // it.
    if (out.size() == sizeof buf - 1) {
        // a cut text ends on a whole character: drop a last character that lost bytes
        size_t lead = out.size();
        // Continuation bytes of UTF-8 have the form 10xxxxxx; stepping back over them leaves lead
        // just after the character's first byte.
        while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const unsigned char c = static_cast<unsigned char>(out[lead - 1]);
            // The first byte tells how many bytes the character needs. If "é" (C3 A9) was cut
            // after C3, need is 2 but only 1 byte is there, so it is dropped.
            const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (out.size() - (lead - 1) < need)
                out.resize(lead - 1);
        }
    }
    return out;
}

const char* helpover_docname(t_symbol* domain)
{
    if (domain == gensym("zob"))
        return "fyx_zobrin_operators.qorvig.xml";
    if (domain == gensym("dsp"))
        return "fyx~_operators.qorvig.xml";
    return "fyx_common_operators.qorvig.xml";
}

t_object* helpover_getpatcher(t_object* helpover)
{
    // helpover_create may also return a loaded help patcher, which is not a popover. The class
    // test keeps such an object from being read as a t_helpover and answers null for it.
    return helpover != nullptr && object_class(helpover) == s_helpover_class
               ? reinterpret_cast<t_helpover*>(helpover)->patcher
               : nullptr;
}

t_object* helpover_create(t_object* ownerview, t_symbol* name_space, t_object* box, t_symbol* helpname,
                          const char* description)
{
    if (box == nullptr || s_helpover_class == nullptr)
        return nullptr;
    // The file name joins the namespace and the mapped word: namespace "abc" and operator "<="
    // look for "abc-lte.qorhelp". An empty name skips the search.
    const std::string word = map_objectname_to_filename(helpname ? helpname->s_name : "");
    char file[MAX_FILENAME_CHARS];
    std::snprintf(file, sizeof file, "%s-%s.qorhelp", name_space ? name_space->s_name : "", word.c_str());
    short path = 0;
    t_fourcc type = 0;
    if (!word.empty() && locatefile_extended(file, &path, &type, nullptr, 0) == 0) {
        // the placeholders #1 to #9 of the help patcher stay as they are
        t_atom av[9];
        // Each placeholder is passed as its own value, so replacing "#1" by the first argument
        // gives "#1" again.
        for (int i = 0; i < 9; ++i) {
            char arg[4];
            std::snprintf(arg, sizeof arg, "#%d", i + 1);
            atom_setsym(av + i, gensym(arg));
        }
        // If the file is found but does not load, control falls through to the popover.
        if (auto* p = static_cast<t_object*>(nameload(file, 9, av, 1)))
            return p;
    }
    return static_cast<t_object*>(object_new(gensym("nobox"), gensym("helpover"), ownerview, name_space, box,
                                             helpname, description));
}

// ---- the box action menu ----------------------------------------------------------------------------

bool tabmenu_build(t_object* view, TabMenu& out)
{
    // Failure is reported before anything is allocated, so the caller has nothing to free when
    // this returns false.
    t_jmenu* menu = jmenu_lookup(gensym("tab_actionmenu"));
    if (menu == nullptr || menu->entries == nullptr)
        return false;
    out.menu = jpopupmenu_create();
    jpopupmenu_setstandardstyle(out.menu, 1, 24, 10.5);
    // Ids start at 1 because tabmenu_choose takes 0 and below as no choice. Both kinds of entry
    // draw from the same counter, so an id is unique within the menu.
    long nextid = 1;
    for (t_jmenuitem* item : *menu->entries) {
        if (item == nullptr)
            continue;
        if (item->kind == JMENUITEM_SEPARATOR) {
            jpopupmenu_addseperator(out.menu);
            ++out.separators;
            continue;
        }
        t_jcommand* cmd = item->command;
        if (cmd == nullptr || cmd->message == nullptr)
            continue;
        t_symbol* listmsg = cmd->enummsg;
        // A command without a list message gives one entry, labelled with its message name when it
        // has no label. The others ask the view for records and give one entry for each named
        // record.
        if (listmsg == nullptr || listmsg == gensym("")) {
            TabMenuEntry e;
            e.id = nextid++;
            e.text = cmd->label && cmd->label->s_name[0] ? cmd->label->s_name : cmd->message->s_name;
            e.command = cmd->message;
            jpopupmenu_additem(out.menu, static_cast<int>(e.id), e.text.c_str(), nullptr, 0, 0, nullptr);
            out.entries.push_back(e);
            continue;
        }
        long count = 0;
        t_objectinfo* records = nullptr;
        const char* header = nullptr;
        object_method(view, listmsg, &count, &records, &header);
        // The array belongs to the menu from here on and is kept even when count is 0, so that
        // tabmenu_free releases it.
        if (records != nullptr)
            out.arrays.push_back(records);
        if (header != nullptr && header[0]) {
            out.headers.emplace_back(header);
            jpopupmenu_addheader(out.menu, header);
        }
        for (long i = 0; records != nullptr && i < count; ++i) {
            t_objectinfo* r = records + i;
            if (r->i_name == nullptr)
                continue;   // a record without a name names nothing to act on
            TabMenuEntry e;
            e.id = nextid++;
            // A record named "foo" with the digest "Does bar" reads " foo - Does bar" when its
            // kind is "object" and "Does bar" otherwise. Without a digest the name alone is shown.
            if (r->i_digest == nullptr || r->i_digest == gensym(""))
                e.text = r->i_name->s_name;
            else if (r->i_kind == gensym("object"))
                e.text = std::string(" ") + r->i_name->s_name + " - " + r->i_digest->s_name;
            else
                e.text = r->i_digest->s_name;
            e.command = cmd->message;
            // The entry points into the record array and does not copy it, so the array must
            // outlive the choice.
            e.record = r;
            jpopupmenu_additem(out.menu, static_cast<int>(e.id), e.text.c_str(), nullptr, 0, 0, nullptr);
            out.entries.push_back(e);
        }
    }
    return true;
}

void tabmenu_choose(t_object* view, const TabMenu& m, long id)
{
    if (view == nullptr || id <= 0)
        return;
    for (const TabMenuEntry& e : m.entries) {
        if (e.id != id)
            continue;
        // An entry made from a record sends its command with the record's name and kind; a plain
        // entry sends it without arguments. A missing kind is sent as the empty symbol, so the
        // receiver gets two atoms either way.
        if (e.record != nullptr) {
            t_atom av[2];
            atom_setsym(av, e.record->i_name);
            atom_setsym(av + 1, e.record->i_kind ? e.record->i_kind : gensym(""));
            typedmess(view, e.command, 2, av);
        } else {
            typedmess(view, e.command, 0, nullptr);
        }
        return;
    }
}

void tabmenu_free(TabMenu& m)
{
    if (m.menu != nullptr)
        jpopupmenu_destroy(m.menu);
    // Clearing the pointer here and the arrays below means a second call finds nothing left to
    // free.
    m.menu = nullptr;
    for (t_objectinfo* a : m.arrays)
        sysmem_freeptr(a);
    m.arrays.clear();
    m.entries.clear();
    m.headers.clear();
}

namespace {

void helpover_tabmenu(t_object* view, const char*, long x, long y)
{
    tabmenu_popup(view, 0, x, y);
}

}  // namespace

QOR_BEGIN_C

void tabmenu_popup(t_object* view, long, long x, long y)
{
    TabMenu m;
    if (!tabmenu_build(view, m))
        return;
    const long chosen = jpopupmenu_popup(m.menu, t_pt {static_cast<double>(x), static_cast<double>(y)}, 0);
    // The choice is sent before the menu is freed because the chosen entry may still point into
    // the record arrays.
    tabmenu_choose(view, m, chosen);
    tabmenu_free(m);
}

QOR_END_C

QOR_BEGIN_C

void helpover_initclass(void)
{
    // The class pointer doubles as the mark that setup has run, so a repeated call registers
    // nothing twice.
    if (s_helpover_class != nullptr)
        return;
    t_class* c = class_new("helpover", as_method(helpover_new), as_method(helpover_free), sizeof(t_helpover), nullptr,
                           A_CANT, 0);
    qor::add_messages(c, {
        {"vis", as_method(helpover_vis), {A_CANT}},
        {"isvisible", as_method(helpover_isvisible), {A_CANT}},
        {"patcherview_invis", as_method(helpover_patcherview_invis), {A_CANT}},
        {"linkaction", as_method(helpover_linkaction), {A_CANT}},
        {"notify", as_method(helpover_notify), {A_CANT}},
    });
    class_register(gensym("nobox"), c);
    s_helpover_class = c;

    c = class_new("helpoverui", as_method(helpoverui_new), as_method(helpoverui_free), sizeof(t_helpoverui), nullptr,
                  A_GIMME, 0);
    // This flag has the box created from a dictionary, which helpoverui_new requires.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(helpoverui_paint), "paint", A_CANT, 0);
    class_register(gensym("box"), c);
    s_helpoverui_class = c;

    // the patcher view's "tabmenu" (a tab's text, x, y) pops the box action menu up
    if (t_class* v = class_findbyname(gensym("nobox"), gensym("patcherview")))
        if (class_fastmess(v, gensym("tabmenu")) == nullptr)
            class_addmethod(v, as_method(helpover_tabmenu), "tabmenu", A_CANT, 0);
}

QOR_END_C
