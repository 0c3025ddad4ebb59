#pragma once
// The deleter that the owners of C objects share: calls one free function.

namespace owners::detail {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};

}  // namespace owners::detail
