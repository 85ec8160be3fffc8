// Frees a kernel object when the scope ends, so that a failed assertion in
// the middle of a test leaks nothing:
//   qortest::ScopedObject d(dictionary_new());
//   dictionary_appendlong(d.as<t_dictionary>(), gensym("a"), 1);
#pragma once

#include <utility>

#include "qor/qor_object.h"

namespace qortest {

class ScopedObject {
public:
    explicit ScopedObject(void* x = nullptr) : x_(x) {}
    ~ScopedObject() { reset(); }
    ScopedObject(const ScopedObject&) = delete;
    ScopedObject& operator=(const ScopedObject&) = delete;
    ScopedObject(ScopedObject&& other) noexcept : x_(std::exchange(other.x_, nullptr)) {}
    ScopedObject& operator=(ScopedObject&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.x_, nullptr));
        return *this;
    }

    void* get() const { return x_; }
    template <typename T>
    T* as() const
    {
        return static_cast<T*>(x_);
    }
    explicit operator bool() const { return x_ != nullptr; }
    // Gives the object up without freeing it (a test that frees it itself).
    void* release() { return std::exchange(x_, nullptr); }
    // Frees the object held (if any) and holds x instead.
    void reset(void* x = nullptr)
    {
        if (void* old = std::exchange(x_, x))
            object_free(old);
    }

private:
    void* x_;
};

}  // namespace qortest
