// Interface translation, least form: the language stays English; the
// preferred language is read once from the environment and logged.
// Main thread.
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "core/app/appsteps.h"
#include "qor/qor_post.h"

namespace {

struct Language {
    const char* code;
    const char* name;
};

constexpr Language k_languages[] = {
    {"en", "English"}, {"de", "German"},  {"fr", "French"}, {"es", "Spanish"}, {"it", "Italian"},
    {"ja", "Japanese"}, {"ko", "Korean"}, {"zh", "Chinese"}, {"pt", "Portuguese"}, {"nl", "Dutch"},
};

}  // namespace

QOR_BEGIN_C

void translation_init(void) {}
void translation_initpaths(void) {}

void translation_getpreferredlanguage(void)
{
    const char* env = nullptr;
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v && std::strcmp(v, "C") && std::strcmp(v, "POSIX")) {
            env = v;
            break;
        }
    }
    const Language* found = &k_languages[0];
    if (env)
        for (const Language& l : k_languages)
            if (!std::strncmp(env, l.code, 2))
                found = &l;
    cpost("code: %s, name %s\n", found->code, found->name);
}

QOR_END_C
