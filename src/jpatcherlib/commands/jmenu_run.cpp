// Running commands and updating menus: a chosen entry, key shortcut, popup
// entry or toolbar item runs its command for a window (its message goes to
// the window, the window's associated object or a named object); before a
// menu shows, each entry asks its target "updatecommand". Popups of menus
// and of plain strings. Main thread only; the target window and the popup
// target are single values, so running is not re-entrant.
#include <cstring>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/sched/sched_main.h"
#include "core/object/debug_check.h"
#include "jpatcherlib/commands/commands_hooks.h"
#include "jpatcherlib/commands/jm.h"
#include "jpatcherlib/commands/jmenu.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

using qor::as_method;
using namespace qor::menus;

namespace {

// Set while a command runs or a popup is open, null otherwise. There is no stack behind it: the
// end of a run writes null, not the earlier value.
t_object* s_targetwind = nullptr;
// While set, it takes the place of whatever target a caller hands to jmenu_update.
t_object* s_popuptarget = nullptr;
t_jmenu_popupfn s_popupresponder = nullptr;
t_class* s_proxy_class = nullptr;

// Stands in as the command target for a popup of strings: it fills the menu from the symbols and
// notes which one was picked. The header must stay first, because the object is also used through
// a t_object pointer. The symbol array is borrowed and must outlive the popup.
struct t_jmenu_proxy {
    t_object header;
    long count;
    t_symbol** symbols;
    // Index into symbols; -1 until something is picked.
    t_int64 chosen;
};

t_object* assocOf(t_object* window)
{
    if (!window || !zgetfn(window, syms().getassoc))
        return nullptr;
    return static_cast<t_object*>(object_method(window, syms().getassoc));
}

// Turns a command's target name into an object: the window itself, the window's associated object,
// or whatever is bound to the name. An owner command without a window falls through to the bound
// object. Null means there is nobody to send to.
t_object* receiverFor(t_jcommand* c, t_object* window)
{
    if (c->target == syms().window)
        return window;
    if (c->target == syms().owner && window)
        return assocOf(window);
    return boundObject(c->target);
}

void send(t_object* to, t_symbol* msg, long ac, t_atom* av)
{
    // commands that answer (a receiver's class commands) need a place for it
    t_atom answer;
    atom_setlong(&answer, 0);
    object_method_typed(to, msg, ac, av, &answer);
}

// The "updatecommand" answer of a receiver; -1 when it has none.
long askEnable(t_object* receiver, t_symbol* message)
{
    if (!receiver || !zgetfn(receiver, syms().updatecommand))
        return -1;
    // The receiver is handed this address as an argument; its value is not read back here.
    t_atom_long handled = 0;
    return long(reinterpret_cast<t_ptr_int>(object_method(receiver, syms().updatecommand, message, &handled)));
}

void updateEntry(t_jmenu* m, t_jmenuitem* e, t_object* target, int depth);

// The top menu has depth 0, so at most 33 nested levels are visited.
void updateMenu(t_jmenu* m, t_object* target, int depth)
{
    if (!m || depth > 32)   // a submenu that leads back to its own menu stops here
        return;
    // Works on a copy of the list, because an "updatecommand" method may add or remove entries,
    // which would invalidate the iteration. Only pointers are copied, so the entries themselves
    // must stay alive until the loop ends.
    const std::vector<t_jmenuitem*> entries = *m->entries;
    for (t_jmenuitem* e : entries)
        updateEntry(m, e, target, depth);
}

void updateEntry(t_jmenu* m, t_jmenuitem* e, t_object* target, int depth)
{
    if (e->kind == JMENUITEM_COMMAND) {
        // Entries of an enumeration have texts of their own; leaving here keeps the command's
        // label from replacing them.
        if (m->flags & JMENU_ENUMERATION)
            return;
        t_jcommand* c = e->command;
        if (!c)
            return;
        // The label goes to the platform menu just once per change; the flag is cleared so that
        // later updates skip it.
        if (e->textchanged) {
            jm_settext(m->platform, e->index, c->label->s_name);
            e->textchanged = 0;
        }
        // With -1 nobody answered and the entry keeps its present enabling; 0 disables it and any
        // other value enables it.
        const long answer = jcommand_getenable(c, target);
        if (answer != -1)
            jmenuitem_enable(e, answer != 0);
    } else if (e->kind == JMENUITEM_SUBMENU) {
        // A submenu with an owner command is asked about directly. Here a target without
        // "updatecommand" does count as an answer: it stays 0, so the submenu is disabled.
        if (e->command && e->command->target == syms().owner && target) {
            t_atom_long handled = 0;
            long answer = 0;
            if (zgetfn(target, syms().updatecommand))
                answer = long(reinterpret_cast<t_ptr_int>(
                    object_method(target, syms().updatecommand, e->command->message, &handled)));
            else
                object_error(target, "doesn't understand \"%s\"", syms().updatecommand->s_name);
            jmenuitem_enable(e, answer != 0);
        } else if (e->submenu && e->submenu->enabler == syms().empty) {
            // Without an enabler the submenu entry keeps its own state and the update goes down
            // into its entries instead.
            updateMenu(e->submenu, target, depth + 1);
        } else if (e->submenu) {
            // The enabler names a command whose answer decides for the whole submenu. Only an
            // owner command is asked; with any other the submenu stays as it is.
            t_jcommand* en = jcommand_lookup(e->submenu->enabler);
            if (en && en->target == syms().owner && target) {
                const long answer = askEnable(target, en->message);
                if (answer != -1)
                    jmenuitem_enable(e, answer != 0);
            }
        }
    }
}

// --- the temporary popup of strings ------------------------------------------------------

void proxy_enumerate(t_jmenu_proxy* x, t_jmenu* m, t_jcommand* c)
{
    // "-" becomes a separator and a leading "(" is cut from the shown text, so "(Paste" appears as
    // "Paste". Null symbols are skipped but still count as positions in the array.
    for (long i = 0; i < x->count; ++i) {
        t_symbol* s = x->symbols[i];
        if (!s)
            continue;
        if (std::strcmp(s->s_name, "-") == 0)
            jmenu_addseparator(m);
        else if (s->s_name[0] == '(')
            jmenu_addenum3(m, c, s->s_name + 1, nullptr, 0);
        else
            jmenu_addenum(m, c, s->s_name);
    }
}

// Finds the pick by its text, since the menu does not pass on a position. With "Cut", "-",
// "(Paste" the text "Paste" matches the third symbol past its mark and gives 2. Of equal texts the
// first one wins.
void proxy_invoke(t_jmenu_proxy* x, t_symbol*, long ac, t_atom* av)
{
    if (ac < 1 || atom_gettype(av) != A_SYM)
        return;
    t_symbol* text = atom_getsym(av);
    for (long i = 0; i < x->count; ++i) {
        t_symbol* s = x->symbols[i];
        if (s == text || (s && s->s_name[0] == '(' && std::strcmp(s->s_name + 1, text->s_name) == 0)) {
            x->chosen = i;
            return;
        }
    }
}

}  // namespace

QOR_BEGIN_C

void jmenu_initrun(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_proxy_class)
        return;
    s_proxy_class = class_new("menu_proxy", nullptr, nullptr, sizeof(t_jmenu_proxy), nullptr, A_CANT, 0);
    // "enumerate" is called directly with C arguments, hence A_CANT; "invoke" arrives as a typed
    // message with an atom list, so its signature must stay that of A_GIMME.
    qor::add_messages(s_proxy_class, {
        {"enumerate", as_method(proxy_enumerate), {A_CANT}},
        {"invoke", as_method(proxy_invoke), {A_GIMME}},
    });
    class_register(gensym("nobox"), s_proxy_class);
}

void jmenu_setpopupresponder(t_jmenu_popupfn fn)
{
    QOR_ASSERT_MAIN_THREAD();
    s_popupresponder = fn;
}

t_jmenu_popupfn jmenu_getpopupresponder(void)
{
    QOR_ASSERT_MAIN_THREAD();
    return s_popupresponder;
}

t_object* jmenu_gettargetwind(void)
{
    QOR_ASSERT_MAIN_THREAD();
    return s_targetwind;
}

// To be called for a window that is going away, so that no pointer to it stays behind. A call for
// any other window changes nothing.
void jmenu_cleartargetwind(t_object* window)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!window)
        return;
    if (s_targetwind == window) {
        s_targetwind = nullptr;
        s_popuptarget = nullptr;   // the window's view goes with it
    }
}

// The target is the object that answers for owner commands, not its window. Gives -1 when there is
// no command, no receiver or no answer.
long jcommand_getenable(t_jcommand* c, t_object* target)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!c)
        return -1;
    t_object* receiver = c->target == syms().owner ? target : boundObject(c->target);
    return askEnable(receiver, c->message);
}

void jmenu_update(t_jmenu* m, t_object* target)
{
    QOR_ASSERT_MAIN_THREAD();
    // While a popup is open, the object it was opened for answers, whatever the caller passes.
    if (s_popuptarget)
        target = s_popuptarget;
    updateMenu(m, target, 0);
}

// Sends the command's message in one of three forms: a toggle gets the new on/off value, an
// enumeration gets the entry's details, and a plain command gets the id. Returns -1 when there is
// no command or receiver, otherwise 0.
long jmenu_command_process(t_jcommand* c, t_atom_long id, t_object* window)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!c)
        return -1;
    char text[512] = "";
    t_jmenuitem* e = jmenuitem_fromid(id);
    // An id that belongs to another command's entry must not lend its text, check mark or user
    // data to this one.
    if (e && e->command != c)
        e = nullptr;
    jmenuitem_gettext(e, text, sizeof text);
    t_object* receiver = receiverFor(c, window);
    if (!receiver)
        return -1;
    s_targetwind = window;
    // Sends the opposite of the present check mark: a checked entry sends 0, an unchecked one 1.
    // The mark itself is not changed here, and without an entry nothing is sent.
    if (c->flags & JCOMMAND_TOGGLE) {
        if (e) {
            long checked = 0;
            jmenuitem_getcheck(e, &checked);
            t_atom a;
            atom_setlong(&a, checked ? 0 : 1);
            send(receiver, c->message, 1, &a);
            if (!(c->flags & JCOMMAND_NOOPTIONSDIRTY))
                if (t_object* q = boundObject(syms().qor))
                    send(q, syms().optionsdirty, 0, nullptr);
        }
    } else if (c->enummsg != syms().empty) {
        // The list is text, id, the extra symbol if there is one, then the user data. Text "Red",
        // id 12 and user data 3 give "Red 12 3"; with an extra symbol the user data moves to
        // fourth place, which fills the array.
        t_atom a[4];
        long n = 0;
        atom_setsym(a + n++, gensym(text));
        atom_setlong(a + n++, id);
        if (c->extra)
            atom_setsym(a + n++, c->extra);
        atom_setlong(a + n++, e ? e->userdata : 0);
        send(receiver, c->message, n, a);
    } else {
        // A command with two labels sends its inverse message when the entry shows the inverse
        // label at that moment. The shown text decides, so it must equal that label exactly.
        t_symbol* msg = c->message;
        if (c->invmsg != syms().empty && std::strcmp(text, c->invlabel->s_name) == 0)
            msg = c->invmsg;
        t_atom a;
        atom_setlong(&a, id);
        send(receiver, msg, 1, &a);
    }
    s_targetwind = nullptr;
    return 0;
}

long jmenu_process(t_atom_long id, t_object* window)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcommand* c = jcommand_fromid(id);
    if (!c)
        return -1;
    qor::sched::MainEventScope event;   // the command's delays count from one base
    // Must be paired with eventcontext_end, so nothing may return between the two.
    eventcontext_begin(2, 256, nullptr, window);
    const long r = jmenu_command_process(c, id, window);
    eventcontext_end();
    return r;
}

// Returns 0 whatever happens; a choice has its effect through the command it runs.
long jmenu_popup(t_jmenu* m, t_object* window, long x, long y, t_symbol* defaultcommand)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m)
        return 0;
    // 0 means no default; otherwise it is the index of the first command entry with the wanted
    // message.
    long defitem = 0;
    if (defaultcommand)
        for (t_jmenuitem* e : *m->entries)
            if (e->command && e->command->message == defaultcommand && e->kind == JMENUITEM_COMMAND) {
                defitem = e->index;
                break;
            }
    // Both must be set before the menu shows, since jmenu_update reads the popup target.
    if (window) {
        s_targetwind = window;
        s_popuptarget = assocOf(window);
    }
    const t_atom_long id = jm_popup(m->platform, window, x, y, 1, defitem);
    if (id != 0)
        jmenu_process(id, window);
    // Also needed when the popup is dismissed, because then no command has run to clear the
    // window.
    s_popuptarget = nullptr;
    s_targetwind = nullptr;
    return 0;
}

// Builds a one-command menu around a proxy, shows it through the normal popup path and reads the
// pick back from the proxy. Returns the index into symbols, or -1 when there is no window or
// nothing was picked.
long jmenu_proxy_popup(long count, t_symbol** symbols, t_object* view, long x, long y)
{
    QOR_ASSERT_MAIN_THREAD();
    // a view's "getwind" fills an out argument (and answers the window too)
    t_object* window = nullptr;
    if (view && zgetfn(view, gensym("getwind"))) {
        t_object* got = nullptr;
        auto* answered = static_cast<t_object*>(object_method(view, gensym("getwind"), &got));
        window = got ? got : answered;
    }
    if (!window)
        return -1;
    jmenu_init();
    jmenu_initrun();
    auto* proxy = static_cast<t_jmenu_proxy*>(object_alloc(s_proxy_class));
    proxy->count = count;
    proxy->symbols = symbols;
    proxy->chosen = -1;
    // Commands find their target by name, so the proxy has to be bound before the menu is filled
    // or run. The old binding is kept and put back at the end.
    t_symbol* bind = gensym("__jmenu_proxy__");
    void* oldbinding = bind->s_thing;
    bind->s_thing = &proxy->header;
    // A command already named "invoke" comes back once the popup is over.
    t_jcommand* earlier = jcommand_lookup(gensym("invoke"));
    t_jmenu* earliermenu = jmenu_lookup(gensym("proxypop"));
    t_jmenu* m = jmenu_new(gensym("proxypop"), gensym("proxypop"), nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0, 0, nullptr);
    t_jcommand* c = jcommand_new_quiet(gensym("invoke"), gensym("Inv"), bind, bind, gensym("enumerate"));
    jmenu_add(m, c);
    jmenu_popup(m, window, x, y, nullptr);
    const long chosen = long(proxy->chosen);
    // The menu goes before the command, because its entry refers to the command.
    object_free(m);
    object_free(c);
    if (earlier)
        jcommand_restore(earlier);
    if (earliermenu)
        jmenu_restore(earliermenu);
    // Unbound before the proxy is freed, so the symbol does not point to a dead object.
    bind->s_thing = oldbinding;
    object_free(proxy);
    return chosen;
}

void jcommand_showclue(t_jcommand* command, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    // The command's clue in the category "commands", by its clue name (else
    // its message); a missing headline is the given text, else the label.
    if (!command) {
        commandshook_clueclear();
        return;
    }
    t_symbol* name = command->cluename && command->cluename->s_name[0] ? command->cluename : command->message;
    const char* headline = nullptr;
    const char* clue = nullptr;
    if (name)
        commandshook_cluegetmessage("commands", name->s_name, &headline, &clue);
    // Without clue text the clue is cleared, even if a headline was found.
    if (!clue || !clue[0]) {
        commandshook_clueclear();
        return;
    }
    if (!headline || !headline[0])
        headline = text && text[0] ? text : (command->label ? command->label->s_name : "");
    commandshook_cluewritetext(0, headline, clue);
}

// An unknown id leaves the present clue standing.
void jmenu_showcmdclue(t_atom_long id)
{
    QOR_ASSERT_MAIN_THREAD();
    if (t_jcommand* c = jcommand_fromid(id))
        jcommand_showclue(c, nullptr);
}

QOR_END_C
