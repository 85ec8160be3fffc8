// The global critical region held for the length of a scope.
#pragma once

#include "qor/qor_systhread.h"

namespace qor {

class GlobalRegion {
public:
    GlobalRegion() { critical_enter(nullptr); }
    ~GlobalRegion() { critical_exit(nullptr); }
    GlobalRegion(const GlobalRegion&) = delete;
    GlobalRegion& operator=(const GlobalRegion&) = delete;
};

}  // namespace qor
