// A few exported entry points take `short` as the last parameter before `...`
// (an argument count or the first argument type); plug-ins call them with that
// signature, so it stays. The language leaves va_start undefined when that
// parameter's type changes under the default argument promotions (short becomes
// int), a rule kept for va_start macros that found the variadic arguments at
// &last + sizeof last. The compilers that build Qor (g++ and clang) expand
// va_start to __builtin_va_start, which takes the layout from the function's own
// prototype (on x86_64 System V and AArch64: the register save area, the count
// of named registers and the stack area after the named arguments, each slot
// sized after promotion) and only checks that `last` is the last named
// parameter, so the variadic arguments are read correctly whatever its type.
// QOR_VA_START_PROMOTED is that va_start with clang's warning about the rule
// silenced at the one place each such function starts its list.
#pragma once

#include <cstdarg>

#if !defined(__GNUC__)
#error "QOR_VA_START_PROMOTED needs the va_start builtin of g++ or clang"
#endif

#define QOR_VA_START_PROMOTED(ap, last)                                                   \
    do {                                                                                  \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wvarargs\"") \
        __builtin_va_start(ap, last);                                                     \
        _Pragma("GCC diagnostic pop")                                                     \
    } while (0)
