// C++ members of C records. A record made by object_alloc is zeroed memory
// that no constructor runs on, so a member with a constructor (a container, a
// SafePointer, a string) is kept as a pointer to an object made in the
// record's _new and destroyed in its _free. members_new makes each such
// member (default-constructed) and members_free destroys each and sets it to
// null, so no class writes new/delete pairs of its own; freeing a member that
// was never made does nothing. Thread: the record's own.
#pragma once

namespace qor {

template <typename... T>
void members_new(T*&... fields)
{
    ((fields = new T()), ...);
}

template <typename... T>
void members_free(T*&... fields)
{
    ((delete fields, fields = nullptr), ...);
}

}  // namespace qor
