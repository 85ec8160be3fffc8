// Connects the layers above the kernel to it (see runtime_connect.h). This is
// the one file of the non-GUI runtime that names the patcher model, the
// built-in objects, parameters and the MIDI system together with the kernel.
#include "internals/runtime_connect.h"

#include "core/object/kernel_hooks.h"
#include "core/files/path_internal.h"
#include "core/app/defaults_internal.h"
#include "core/app/startup.h"
#include "core/app/startup_standins.h"
#include "internals/dict.h"
#include "internals/loadbang.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/project.h"
#include "jpatcherlib/patcher/refpage.h"
#include "midisystem/sysmidi.h"
#include "parameter/parameter_internal.h"
#include "qorremote/qorremote_internal.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_nametab.h"
#include "qor/qor_parameter.h"
#include "qor/qor_path.h"
#include "qor/qor_xml.h"
#include "qor/qor_defaults.h"

namespace {

// With an owner this uses the reporting call that also takes the owner, otherwise the shorter
// form. The null arguments are the same in both, so a caller coming through the kernel hook
// decides only patcher, object, text and owner.
void error_obtrusive(t_object* patcher, t_object* x, const char* text, t_object* owner)
{
    if (owner)
        jpatcher_error_obtrusive_owner(patcher, x, text, nullptr, nullptr, nullptr, owner);
    else
        jpatcher_error_obtrusive(patcher, x, text, nullptr, nullptr, nullptr);
}

// Works in place, so name must be a writable buffer. typelist_make fills the local array with the
// external file types and sets count, and both are then handed on to the stripping call.
void strip_plugin_suffix(char* name)
{
    t_fourcc types[TYPELIST_MAX];
    short count = 0;
    typelist_make(types, TYPELIST_EXTERNALS, &count);
    fileformat_stripsuffix(name, types, count);
}

}  // namespace

QOR_BEGIN_C

void runtime_connect(void)
{
    // The empty braces set every field to null first, so a hook left unassigned would reach the
    // kernel as a null pointer and not as stack garbage. The other hook tables below start the
    // same way.
    t_kernel_patcher_hooks patcher = {};
    patcher.box_object = jbox_get_object;
    patcher.box_patcher = jbox_get_patcher;
    patcher.toppatcher = jpatcher_get_toppatcher;
    patcher.get_outletsdisabled = jpatcher_get_outletsdisabled;
    patcher.set_outletsdisabled = jpatcher_set_outletsdisabled;
    patcher.error_obtrusive = error_obtrusive;
    patcher.loadbang_dequeue = loadbang_dequeue;
    patcher.loadbang_clearqueue = loadbang_clearqueue;
    patcher.loadbang_patcher = loadbang_patcher;
    patcher.table_fromhandle = tabfromhandle;
    kernel_setpatcherhooks(&patcher);

    t_kernel_parameter_hooks parameter = {};
    parameter.class_init = class_parameter_init;
    parameter.object_alloc = object_parameter_alloc;
    kernel_setparameterhooks(&parameter);

    kernel_setboxclasshook(object_refpage_boxclass_registered);

    t_kernel_file_hooks files = {};
    files.strip_plugin_suffix = strip_plugin_suffix;
    // The lambdas capture nothing, which is what lets them convert to plain function pointers.
    // They only adapt signatures: default_path narrows its result to short, and the XML pair casts
    // an untyped pointer without a check, so x must really be a t_xmltree_document.
    files.class_filename = [](char* filename, t_symbol* classname) { nametab_filename(filename, classname); };
    files.default_path = [] { return static_cast<short>(path_getdefault()); };
    files.xml_read = [](void* x, t_symbol* s, long argc, t_atom* argv) {
        return xmltree_document_read(static_cast<t_xmltree_document*>(x), s, argc, argv);
    };
    files.xml_write = [](void* x, t_symbol* s, long argc, t_atom* argv) {
        return xmltree_document_write(static_cast<t_xmltree_document*>(x), s, argc, argv);
    };
    kernel_setfilehooks(&files);

    // standalone mode: the path start-up asks whether the bundle carries its
    // own collective, and the answer is the application's standalone flag
    path_setstandalonecheck([]() -> short {
        // Each time the check runs, its answer is also stored in the global flag as exactly 1 or
        // 0.
        g_qor_singleplay = single_check() ? 1 : 0;
        return g_qor_singleplay;
    });

    t_kernel_defaults_hooks defaults = {};
    defaults.getinstance = defaults_getinstance;
    defaults.register_attr = defaults_register;
    defaults.getatom = defaults_getatom;
    defaults.entryname = defaults_entryname;
    kernel_setdefaultshooks(&defaults);

    // classes made inside obex_init, after the kernel's own
    kernel_addclassinit(obfile_init);
    kernel_addclassinit(object_refpage_init);
    kernel_addclassinit(parameter_init);
    kernel_addclassinit([] { dictobj_initclass(); });
    kernel_addclassinit(project_init);
    // These shutdown steps pair with the refpage, parameter and project init steps above.
    kernel_addshutdown(object_refpage_free);
    kernel_addshutdown(parameter_free);
    kernel_addshutdown(project_shutdown);

    sysmidi_connect();
    qorremote_connect();
}

QOR_END_C
