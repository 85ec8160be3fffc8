// The standalone builder's hooks (see appbuilder.h). Main thread.
#include "core/files/appbuilder.h"

#include <cstring>

#include "core/files/path_internal.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sysfile.h"

namespace {

constexpr char k_database_line[] = "qor db.enable 1;\n";

}  // namespace

QOR_BEGIN_C

void appbuilder_register(const char*, t_appbuilder_copyfn) {}

void appbuilder_keyword(t_symbol*, t_symbol*) {}

short appbuilder_enabledatabase(short path)
{
    // the new application's folder brings its "init" folder: without one the
    // step stops and says so (the folder is not made here)
    short init = 0;
    short err = path_getpath(path, "init", &init);
    if (err || !init) {
        if (!err)
            err = -43;   // not found
        qor_error("error %d creating init folder", static_cast<int>(err));
        return err;
    }
    if (path_writefileatomic(init, "database.txt", k_database_line, sizeof k_database_line - 1) != 0) {
        err = path_getlasterror();
        qor_error("error %d creating database init file: %s", static_cast<int>(err), path_lasterrortext());
        return err ? err : -1;
    }
    return 0;
}

short appbuilder_copyextensions(short path)
{
    short extensions = 0;
    char name[MAX_FILENAME_CHARS];
    if (path_frompathname("YBK:/extensions", &extensions, name) != 0 || !extensions || name[0]) {
        short err = path_getlasterror();
        if (!err)
            err = -43;
        qor_error("error %d locating extensions folder", static_cast<int>(err));
        return err;
    }
    short copied = 0;
    return path_copyfolder(extensions, path, "extensions", 1, &copied);
}

QOR_END_C
