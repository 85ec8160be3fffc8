// Device projects: a project that lives inside a device patcher owned by a
// host sequencer. It has no project file: the device patcher writes the
// project's dictionary under "project" whenever it builds its own dictionary,
// and makes the project again when it is read back. The device patcher is the
// project's own embedded item; a frozen device's collective and the device's
// own folder take part in lookup (project_searchpath.cpp). A device file is
// header chunks, the patcher after "ptch", and for a frozen device one "qz@c"
// chunk holding the collective of the files its project uses; it is written
// for a snapshot and read whole or refused whole. Main thread only.
#include "jpatcherlib/patcher/project_device.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/xpcoll.h"
#include "core/object/prelude.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_json.h"
#include "qor/qor_sysfile.h"
#include "jpatcherlib/patcher/jpatcher_accessors.h"
#include "parameter/param_hub_host.h"
#include "qor/qor_attr.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"

namespace {

namespace fs = std::filesystem;

// Reads the name the device patcher carries under "##devicename##". A null device, an absent entry
// and an empty name all give null, so a caller needs one test.
t_symbol* device_name(t_object* device)
{
    t_symbol* name = nullptr;
    if (!device || object_obex_lookupsym(device, gensym("##devicename##"), &name) != QOR_ERR_NONE)
        return nullptr;
    return name && name->s_name[0] ? name : nullptr;
}

// The bytes are joined lowest first, whatever the machine's own byte order: hex 10 01 00 00 reads
// as 0x110, or 272. Widening each byte to 32 unsigned bits before its shift keeps a top byte of
// 0x80 or more out of a signed int's sign bit.
std::uint32_t le32(const unsigned char* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// The inverse of le32: 272 goes out as hex 10 01 00 00, lowest byte first.
void put_le32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Folder 0, or a folder that yields no path, gives an empty text; project_devicefile_read then
// takes the file name as a path by itself.
std::string folder_text(short folder)
{
    char full[MAX_PATH_CHARS] = "";
    if (!folder || path_toabsolutesystempath(folder, "", full) != 0)
        return {};
    return full;
}

// The project's files on disk written as one collective (a temporary file
// in the stage folder, read back into `bytes` and removed); an empty text
// when the project uses no file on disk. False when writing failed.
bool freeze_items(t_project* x, short stagefolder, const fs::path& stage, const std::string& collname,
                  std::string& bytes)
{
    // Cleared before anything else, so a true result with empty `bytes` means there was nothing to
    // freeze.
    bytes.clear();
    t_xpcoll* coll = nullptr;
    long count = 0;
    bool ok = true;
    // Both loops test `ok`, so the first file that cannot be added ends the whole walk; the break
    // further down leaves just the inner loop.
    for (long c = 0; ok && c < PROJECT_NUMCATEGORIES; ++c)
        for (long i = 0; ok && i < project_getnumitems(x, c); ++i) {
            t_dataspec* item = project_getitem(x, c, i);
            // Embedded items have no file on disk to copy. The device patcher is one of them and
            // is stored after "ptch" instead.
            if (item->folder == PROJECT_EMBEDDED_PATH || item->missing)
                continue;
            char name[MAX_PATH_CHARS];
            short at = 0;
            // A copy is passed, so the lookup cannot change the item's own flag.
            long local = item->local;
            // folders on disk have negative ids; a collective's entry is frozen already
            if (project_locate_dataspec(x, item, name, &at, &local) != 0 || at >= 0)
                continue;
            std::error_code ec;
            // The error_code form does not throw: a path that cannot be examined counts as no
            // regular file and is skipped, as a folder is.
            if (!fs::is_regular_file(fs::path(folder_text(at)) / name, ec))
                continue;
            // The collective is begun at the first file that qualifies, so a project without one
            // leaves no temporary file behind.
            if (!coll && (xpcoll_beginwrite(collname.c_str(), stagefolder, &coll) != 0 || !coll)) {
                coll = nullptr;
                ok = false;
                break;
            }
            t_fourcc type = 0;
            fileformat_filetype(name, at, &type, nullptr, 0, 1);
            // The file is stored under its bare name, which is what project_device_resolvefile
            // searches the collective for.
            ok = xpcoll_addfile(coll, name, name, at, type, 0, 0) == 0;
            ++count;
        }
    // Two cases meet here: no file qualified (`ok` is still true), or the collective could not be
    // begun (`ok` is false).
    if (!coll)
        return ok;
    if (!ok) {
        xpcoll_abortwrite(coll);
        xpcoll_free(coll);
        return false;
    }
    // The collective has to be finished and closed before its file is read back below.
    ok = xpcoll_endwrite(coll) == 0;
    xpcoll_free(coll);
    std::error_code ec;
    if (ok) {
        std::ifstream in(stage / collname, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The text must begin with the collective's own tag. A file that could not be opened reads
        // as empty and fails the size test.
        ok = count > 0 && bytes.size() >= 4 && bytes.compare(0, 4, "qz@c") == 0;
    }
    // The stage folder is zipped whole later, so the temporary collective must go whether or not
    // it was read back.
    fs::remove(stage / collname, ec);
    return ok;
}

// Answers -1 itself, so a caller can refuse in one return statement. project_devicefile_read fills
// its outputs after the last such refusal, which is why a refused file hands out nothing.
long devicefile_refuse(const char* name, const char* why)
{
    object_error(nullptr, "%s: damaged device file (%s)", name, why);
    return -1;
}

}  // namespace

QOR_BEGIN_C

t_dataspec* project_create_dataspec_forjpatcher(t_project* x, t_object* patcher)
{
    if (!x || !patcher || !x->name)
        return nullptr;
    // The item takes the project's own name; project_embed_in_existing_patcher looks that name up
    // to see whether the patcher is in the project already.
    t_dataspec* item = project_init_dataspec(x, x->name->s_name, "patcher", 1, 1, 1, PROJECT_EMBEDDED_PATH);
    if (!item)
        return nullptr;
    // `embedded` is compared when checking for a patcher that is already in; `patcher` is the link
    // that gets cleared when another project takes the patcher over.
    item->embedded = patcher;
    item->patcher = patcher;
    return item;
}

t_project* project_newfromdevice(t_symbol* name, t_object* device)
{
    if (!param_host_is_live9() || !name || !device)
        return nullptr;
    t_project* x = project_new(name, PROJECT_EMBEDDED_PATH, 1);
    if (!x)
        return nullptr;
    x->hideprojectwindow = 1;
    x->device = device;
    project_embed_in_existing_patcher(x, device);
    return x;
}

t_project* project_newfrompatcherdictionary(t_object* device, t_dictionary* d)
{
    if (!device || !d || !param_host_is_live9())
        return nullptr;
    // The name has to come from the device, because project_serialize leaves "name" out for a
    // device project.
    t_symbol* name = device_name(device);
    if (!name) {
        object_warn(nullptr, "device project: device patcher has no name!");
        return nullptr;
    }
    t_project* x = project_new(name, PROJECT_EMBEDDED_PATH, 1);
    if (!x)
        return nullptr;
    // Set before project_deserialize, which names a project after its device when this link is
    // there.
    x->device = device;
    // Empties each category from its tail, so what is left afterwards comes from the dictionary
    // alone. The loop relies on project_delete_dataspec taking the item off its list.
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        while (x->items[c]->l_tail) {
            auto* item = static_cast<t_dataspec*>(x->items[c]->l_tail->thing);
            project_delete_dataspec(x, item, 1);
        }
    if (project_deserialize(x, d) != 0) {
        // refused as a whole (posted): the device keeps no half-read project
        x->device = nullptr;
        // The link to the device is cut first, so the project being freed no longer points at a
        // patcher that lives on.
        object_free(x);
        return nullptr;
    }
    project_update_projectview(x);
    // Embedding follows the reading: the lists were emptied above, and the dictionary does not
    // hold the patcher's item, since project_serialize_contents skips embedded ones.
    project_embed_in_existing_patcher(x, device);
    // The callback runs later, when the project may have been freed, hence its project_isalive
    // test.
    defer_low(x, qor::fn_cast<method>(+[](t_project* p, t_symbol*, short, t_atom*) {
                  if (project_isalive(p))
                      project_openactions_read(p);
              }),
              nullptr, 0, nullptr);
    return x;
}

long project_embed_in_existing_patcher(t_project* x, t_object* patcher)
{
    if (!x || !patcher || !param_host_is_live9())
        return 0;
    t_object* old = object_attr_getobj(patcher, gensym("project"));
    if (old && old != &x->p_ob) {
        cpost("existing project found while embedding project in patcher. freeing, but this should be "
              "investigated.\n");
        auto* oldp = reinterpret_cast<t_project*>(old);
        // The patcher lets go of the old project before that project is taken apart and freed.
        object_attr_setobj(patcher, gensym("project"), nullptr);
        // the old project's item no longer holds the patcher, so freeing it
        // does not close the device
        for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
            for (t_llelem* e = oldp->items[c]->l_head; e; e = e->next) {
                auto* item = static_cast<t_dataspec*>(e->thing);
                if (item->patcher == patcher) {
                    // Undoes what embedding did: the attachment, the item's link and the count of
                    // open patchers. The test on the count keeps it from dropping below zero.
                    object_detach_byptr(oldp, patcher);
                    item->patcher = nullptr;
                    if (oldp->openpatchers > 0)
                        --oldp->openpatchers;
                }
            }
        if (project_isalive(oldp))
            object_free(oldp);
    }
    object_method(patcher, gensym("embedproject"), x);
    t_dataspec* have = nullptr;
    // A second call with the same patcher ends here, so the patcher is neither attached nor
    // counted twice.
    if (!project_itemname_is_unique(x, x->name->s_name, &have) && have && have->embedded == patcher)
        return 0;
    if (t_dataspec* item = project_create_dataspec_forjpatcher(x, patcher)) {
        project_add_dataspec(x, item);
        object_attach_byptr_register(x, patcher, gensym("nobox"));
        // Paired with the decrement above, which takes the patcher off the count when another
        // project replaces this one.
        ++x->openpatchers;
    }
    return 0;
}

// A `device` link alone is not enough: the patcher must also hold an owner of class "liveowner"
// under "##plugdevice##". Class names are symbols, so comparing pointers is enough.
long project_is_device(t_project* x)
{
    if (!x || !x->device || !param_host_is_live9())
        return 0;
    t_object* owner = nullptr;
    if (object_obex_lookup(x->device, gensym("##plugdevice##"), &owner) != QOR_ERR_NONE || !owner)
        return 0;
    return object_classname(owner) == gensym("liveowner") ? 1 : 0;
}

long project_is_frozendevice(t_project* x, t_object** collective)
{
    // Set to null first, so every "no" below leaves the caller with null.
    if (collective)
        *collective = nullptr;
    if (!project_is_device(x))
        return 0;
    t_object* coll = jpatcher_get_collective(x->device);
    if (collective)
        *collective = coll;
    return coll ? 1 : 0;
}

short project_device_resolvefile(t_project* x, const char* name, short* outpath, long before)
{
    if (!project_is_device(x) || !name || !name[0])
        return -1;
    if (before) {
        t_object* coll = nullptr;
        if (!project_is_frozendevice(x, &coll) || !coll)
            return -1;
        // The open collective is searched like a volume, through its id; 0 means there is nothing
        // to search.
        const short vol = reinterpret_cast<t_xpcoll*>(coll)->x_vol;
        t_fourcc type = 0;
        char low = 0;
        return vol && xpcoll_filesearch(name, vol, outpath, &type, nullptr, 0, &low) == 0 ? 0 : -1;
    }
    const short vol = static_cast<short>(object_attr_getlong(x->device, gensym("vol")));
    // Neither 0 nor the embedded marker is a folder that can be searched, so both count as not
    // found.
    if (vol == 0 || vol == PROJECT_EMBEDDED_PATH || !path_exists(vol, name))
        return -1;
    *outpath = vol;
    return 0;
}

t_dictionary* project_embeddeddictionary(t_object* patcher)
{
    t_object* o = patcher ? object_attr_getobj(patcher, gensym("project")) : nullptr;
    if (!o || !project_isalive(reinterpret_cast<t_project*>(o)))
        return nullptr;
    auto* x = reinterpret_cast<t_project*>(o);
    // The patcher must be the project's device or its embedder. A project that belongs to some
    // other patcher gives null, even when this patcher's attribute names it.
    return x->device == patcher || x->embedder == patcher ? project_serialize(x) : nullptr;
}

long project_freezedevice_and_ziptofile(t_project* x, const char* devicefile, short folder, const char* destination)
{
    if (!project_is_device(x) || !devicefile || !devicefile[0] || !destination || !destination[0])
        return -1;
    (void)folder;
    const short vol = static_cast<short>(object_attr_getlong(x->device, gensym("vol")));
    // The device file is expected in the patcher's folder under the project's name; its header
    // chunks are copied from there.
    if (vol == 0 || vol == PROJECT_EMBEDDED_PATH || !path_exists(vol, x->name->s_name))
        return -1;
    const std::string source = folder_text(vol) + "/" + x->name->s_name;
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return -1;
    // the header chunks, within the first 128 bytes, up to the patcher's
    std::string header;
    std::uint32_t pos = 0;
    for (;;) {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), 8))
            return -1;
        pos += 8;
        const std::uint32_t length = le32(chunk + 4);
        if (std::memcmp(chunk, "ptch", 4) == 0)
            break;
        // `pos` is tested first because 128 - pos is unsigned and would wrap. Example: a first
        // chunk of length 4 gives pos 8, and 4 is within the 120 left, so pos becomes 12; a "ptch"
        // header next ends at 20.
        if (pos > 128 || length > 128 - pos)
            return -1;
        std::string body(length, '\0');
        if (length && !in.read(body.data(), length))
            return -1;
        // Tag and length are copied unchanged with the body, so the new device file starts with
        // the same header bytes as the old one.
        header.append(reinterpret_cast<char*>(chunk), 8);
        header += body;
        pos += length;
    }
    // the device's patcher as it is now, and every file its project uses
    t_dictionary* d = dictionary_new();
    // A nonzero answer from the patcher means failure; the dictionary is still owned here and is
    // freed.
    if (!d || object_method(x->device, gensym("appendtodictionary"), d)) {
        if (d)
            object_free(d);
        return -1;
    }
    const short temp = path_tempfolder();
    const fs::path stage = fs::path(folder_text(temp)) / (std::string(devicefile) + ".snapshot");
    std::error_code ec;
    // A folder left from an earlier run must go: create_directories answers false when it creates
    // nothing, and old files would end up in the zip.
    fs::remove_all(stage, ec);
    if (!fs::create_directories(stage, ec)) {
        object_free(d);
        return -1;
    }
    short stagefolder = 0;
    char leaf[MAX_FILENAME_CHARS] = "";
    // The path may come back as the folder itself or as its parent plus a leaf; a leaf is resolved
    // to the folder's own id.
    bool ok = path_frompathname(stage.c_str(), &stagefolder, leaf) == 0 &&
              (!leaf[0] || path_getpath(stagefolder, leaf, &stagefolder) == 0);
    // The document is written to a file and read back as text, since its exact length has to stand
    // before it in the device file.
    ok = ok && dictionary_write(d, "patcher.json", stagefolder) == QOR_ERR_NONE;
    object_free(d);
    std::string patcher;
    if (ok) {
        std::ifstream pj(stage / "patcher.json", std::ios::binary);
        patcher.assign(std::istreambuf_iterator<char>(pj), std::istreambuf_iterator<char>());
        fs::remove(stage / "patcher.json", ec);
    }
    // every file the project uses, frozen into one collective the device file carries after its patcher
    std::string frozen;
    if (ok)
        ok = freeze_items(x, stagefolder, stage, std::string(devicefile) + ".frozen", frozen);
    if (ok) {
        // Each chunk is a tag, a length and that many bytes. A 12-byte header, a 100-byte patcher
        // and a 50-byte collective make 12 + 8 + 100 + 8 + 50 = 178 bytes.
        std::string bytes = header;
        bytes += "ptch";
        put_le32(bytes, static_cast<std::uint32_t>(patcher.size()));
        bytes += patcher;
        if (!frozen.empty()) {
            // The collective's own bytes begin with this tag as well, so it stands twice: in the
            // chunk header and again after the length.
            bytes += "qz@c";
            put_le32(bytes, static_cast<std::uint32_t>(frozen.size()));
            bytes += frozen;
        }
        // The stream goes out of scope with this block, which closes the file before the folder is
        // zipped.
        std::ofstream out(stage / devicefile, std::ios::binary | std::ios::trunc);
        ok = out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).good();
    }
    if (ok) {
        auto* zip = static_cast<t_object*>(object_new(gensym("nobox"), gensym("qorzlib")));
        ok = zip && reinterpret_cast<t_atom_long>(object_method(zip, gensym("qorzip"), gensym(stage.c_str()),
                                                                gensym(destination))) == 0;
        if (zip)
            object_free(zip);
    }
    // Reached after success and failure alike once the stage folder exists, so no snapshot stays
    // in the temporary folder.
    fs::remove_all(stage, ec);
    return ok ? 0 : -1;
}

long project_devicefile_read(const char* name, short path, t_dictionary** patcher, t_xpcoll** collective)
{
    if (patcher)
        *patcher = nullptr;
    if (collective)
        *collective = nullptr;
    if (!name || !name[0] || !patcher || !collective)
        return -1;
    const std::string file = folder_text(path);
    std::ifstream in(file.empty() ? std::string(name) : file + "/" + name, std::ios::binary);
    if (!in)
        return devicefile_refuse(name, "cannot be opened");
    // The whole file is held in memory, so each length below can be checked against the real size
    // before it is used.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // the header chunks within the first 128 bytes, up to the patcher's
    size_t pos = 0;
    std::uint32_t length = 0;
    for (;;) {
        // `pos` stays at or below the size, because each length is checked before it is added; the
        // subtraction cannot wrap.
        if (bytes.size() - pos < 8)
            return devicefile_refuse(name, "cut inside its header");
        length = le32(reinterpret_cast<const unsigned char*>(bytes.data()) + pos + 4);
        const bool ptch = bytes.compare(pos, 4, "ptch") == 0;
        pos += 8;
        if (ptch)
            break;
        if (pos > 128 || length > 128 - pos)
            return devicefile_refuse(name, "a header chunk reaches past its header");
        if (bytes.size() - pos < length)
            return devicefile_refuse(name, "cut inside its header");
        pos += length;
    }
    if (bytes.size() - pos < length)
        return devicefile_refuse(name, "its patcher is cut short");
    const std::string text = bytes.substr(pos, length);
    pos += length;
    // what follows the patcher: nothing, or exactly one frozen collective
    std::string frozen;
    if (pos < bytes.size()) {
        if (bytes.size() - pos < 8 || bytes.compare(pos, 4, "qz@c") != 0)
            return devicefile_refuse(name, "unknown data after its patcher");
        const std::uint32_t n = le32(reinterpret_cast<const unsigned char*>(bytes.data()) + pos + 4);
        // The collective must fill the rest of the file exactly. With 58 bytes left after the
        // patcher, n must be 50; a larger n means a cut file, a smaller one means extra data.
        if (bytes.size() - pos - 8 != n)
            return devicefile_refuse(name, n > bytes.size() - pos - 8 ? "its collective is cut short"
                                                                      : "unknown data after its collective");
        frozen = bytes.substr(pos + 8);
    }
    t_jsonreader* reader = jsonreader_new();
    t_atom parsed;
    atom_setobj(&parsed, nullptr);
    const bool isjson = reader && jsonreader_parse_len(reader, text.data(), static_cast<t_atom_long>(text.size()),
                                                       &parsed) == QOR_ERR_NONE;
    if (reader)
        object_free(reader);
    auto* d = isjson && atom_gettype(&parsed) == A_OBJ ? static_cast<t_dictionary*>(atom_getobj(&parsed)) : nullptr;
    // JSON that is not an object at its top may still give an object of another class, which is
    // freed here before the refusal.
    if (!d || object_classname(d) != gensym("dictionary")) {
        if (d)
            object_free(d);
        return devicefile_refuse(name, "its patcher is no patcher document");
    }
    t_xpcoll* coll = nullptr;
    if (!frozen.empty()) {
        t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(frozen.size()));
        t_filehandle fh = nullptr;
        if (h)
            std::memcpy(*h, frozen.data(), frozen.size());
        // Once the open succeeds the file handle owns the memory, so later failures close `fh` and
        // do not free `h`.
        if (!h || sysfile_openhandle(h, SYSFILE_OWNHANDLE, &fh) != QOR_ERR_NONE) {
            if (h)
                sysmem_freehandle(h);
            object_free(d);
            return devicefile_refuse(name, "out of memory");
        }
        coll = xpcoll_opensysfile(name, QOR_FOURCC('q', 'z', '@', 'c'), fh, 0, 0, nullptr);
        // When the collective does not open, the file handle is still this function's to close.
        if (!coll) {
            sysfile_close(fh);
            object_free(d);
            return devicefile_refuse(name, "its collective cannot be read");
        }
        xpcoll_reference(coll);   // the caller's share: open entries hold their own
    }
    *patcher = d;
    *collective = coll;
    return 0;
}

QOR_END_C
