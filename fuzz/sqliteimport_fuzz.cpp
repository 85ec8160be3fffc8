// The "import" of a result object: rows read back from a file that "export"
// wrote, here arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "fuzz_input.h"
#include "kernel_boot.h"
#include "qor/qor.h"

// Puts each input in a scratch file, has a fresh sqlite_result object import it, then asks that
// object for every cell its own record and field counts promise.
extern "C" int qor_sqlite_main(void);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    // Built on the first input only; the process id keeps fuzzers running side by side off each
    // other's file, and the fixed path means gensym adds one symbol, not one per input.
    static const std::string file = [] {
        qortest::bootKernel();
        qor_sqlite_main();
        return "/tmp/qor_sqliteimport_fuzz_" + std::to_string(::getpid()) + ".json";
    }();
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    auto* r = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("sqlite_result"), 0, nullptr));
    if (!r)
        return 0;
    t_atom a;
    atom_setsym(&a, gensym(file.c_str()));
    // The result is not checked, so a refused import is still walked below.
    object_method_typed(r, gensym("import"), 1, &a, nullptr);
    const long n = static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(r, gensym("numrecords"))));
    const long nf = static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(r, gensym("numfields"))));
    for (long i = 0; i < n; ++i)
        for (long j = 0; j < nf; ++j)
            object_method(r, gensym("valuebyindex"), i, j);
    object_free(r);
    std::remove(file.c_str());
    return 0;
}
