// The common symbols table: 1455 words, word 0 holding 500 and slots 1 to 1454
// the pre-made symbols in a fixed order that plug-ins index by position.
// Made once on the main thread at start-up; read-only afterwards, from any thread.
#include <cstdlib>

#include "core/object/symbol.h"
#include "qor/qor_commonsyms.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

const char* const kCommonSymbolTexts[COMMON_SYMBOLS_COUNT] = {
#include "core/object/common_symbols_table.inc"
};

}  // namespace

QOR_BEGIN_C

t_common_symbols* _common_symbols = nullptr;

void common_symbols_init(void)
{
    if (__atomic_load_n(&_common_symbols, __ATOMIC_ACQUIRE))
        return;
    t_common_symbols* table = reinterpret_cast<t_common_symbols*>(sysmem_newptr(sizeof(t_common_symbols)));
    if (!table) {
        // Code throughout the kernel reads the table without testing it.
        hate("no space for common symbols");
        cpost("no space for common symbols\n");
        std::abort();
    }
    table->word0 = COMMON_SYMBOLS_WORD0;
    for (int n = 0; n < COMMON_SYMBOLS_COUNT; n++)
        table->slot[n] = gensym(kCommonSymbolTexts[n]);
    __atomic_store_n(&_common_symbols, table, __ATOMIC_RELEASE);
}

t_common_symbols* common_symbols_gettable(void)
{
    if (!__atomic_load_n(&_common_symbols, __ATOMIC_ACQUIRE))
        common_symbols_init();
    return _common_symbols;
}

QOR_END_C
