// Unique long names of parameters within one top-level patcher.
#include <cstdio>
#include <cstring>

#include "parameter/param_object.h"

#include "qor/qor_symbol.h"

t_symbol* param_object_unique_name(t_param_object* self, t_symbol* candidate, long table_count,
                                   const std::function<t_param_object*(t_symbol*)>& lookup,
                                   t_param_object** leftover, std::vector<long>* probes)
{
    if (leftover)
        *leftover = nullptr;
    t_param_object* holder = lookup(candidate);
    if (!holder || holder == self)
        return candidate;
    char base[256];
    std::snprintf(base, sizeof base, "%s", candidate->s_name);
    if (char* bracket = std::strchr(base, '['))
        *bracket = 0;
    char name[300];
    auto probe = [&](long n) {
        std::snprintf(name, sizeof name, "%s[%ld]", base, n);
        if (probes)
            probes->push_back(n);
        return lookup(gensym(name));
    };
    long lo = 1;
    long hi = table_count + 10;
    long mid = static_cast<long>((lo + hi) * 0.5 + 0.5);
    // the bisection assumes the taken numbers run from 1; past a bound of
    // probes (numbers with gaps) the numbers are tried one by one from 1
    for (long round = 0; round < 64 + 2 * (table_count + 10); ++round) {
        t_param_object* e = probe(mid);
        if (!e || e == self) {   // a companion's own name is free to it
            if (e == self)
                return gensym(name);
            hi = mid - 1;
            if (lo <= hi) {
                mid = static_cast<long>((lo + hi) * 0.5 + 0.5);
                continue;
            }
            return gensym(name);
        }
        if (hi <= lo)
            hi = lo + 1;
        if (e->parameter_bogus == 2 || e->parameter_bogus == 3) {
            if (leftover)
                *leftover = e;
            return gensym(name);
        }
        long old = mid;
        mid = static_cast<long>((hi + mid + 1) * 0.5 + 0.5);
        lo = old + 1;
    }
    for (long n = 1;; ++n) {
        t_param_object* e = probe(n);
        if (!e || e == self)
            return gensym(name);
        if (e->parameter_bogus == 2 || e->parameter_bogus == 3) {
            if (leftover)
                *leftover = e;
            return gensym(name);
        }
    }
}
