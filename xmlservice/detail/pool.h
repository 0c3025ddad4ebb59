#pragma once
// Private: a pool of small blocks per thread, for the data of the handles that calls make and
// drop at a high rate.

#include <cstddef>
#include <memory>
#include <new>

namespace xmlservice::detail {

// Small blocks of one size, kept for reuse by the thread that frees them: node lists and
// maps are made and dropped at every call that returns one, and malloc is dear for that.
template <std::size_t Size>
struct BlockPool {
    struct Free {
        Free* next;
    };
    static constexpr unsigned kKept = 256;
    // Trivially destructible, so that it needs no guard and stays readable by blocks freed
    // after the thread's reaper ran.
    struct Blocks {
        Free* head;
        unsigned count;
        bool reaping;  // the reaper is registered
        bool gone;     // the reaper ran: blocks go straight back to the heap
    };
    static Blocks& blocks() {
        static thread_local Blocks value __attribute__((tls_model("initial-exec"))) = {};
        return value;
    }
    // Frees the kept blocks when the thread ends.
    struct Reaper {
        ~Reaper() {
            Blocks& b = blocks();
            while (Free* f = b.head) {
                b.head = f->next;
                ::operator delete(f);
            }
            b.count = 0;
            b.gone = true;
        }
    };
    static void* take() {
        Blocks& b = blocks();
        if (Free* f = b.head) {
            b.head = f->next;
            --b.count;
            return f;
        }
        return ::operator new(Size);
    }
    static void give(void* p) {
        Blocks& b = blocks();
        if (b.count >= kKept || b.gone) {
            ::operator delete(p);
            return;
        }
        if (!b.reaping) {
            b.reaping = true;
            static thread_local Reaper reaper;
            (void)reaper;
        }
        auto* f = static_cast<Free*>(p);
        f->next = b.head;
        b.head = f;
        ++b.count;
    }
};

// The allocator of std::allocate_shared for pooled handle data.
template <typename T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <typename U>
    PoolAllocator(const PoolAllocator<U>&) {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        if (n == 1) return static_cast<T*>(BlockPool<sizeof(T)>::take());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) {
        if (n == 1) BlockPool<sizeof(T)>::give(p);
        else ::operator delete(p);
    }
    template <typename U>
    bool operator==(const PoolAllocator<U>&) const {
        return true;
    }
};

template <typename T>
std::shared_ptr<T> makePooled() {
    return std::allocate_shared<T>(PoolAllocator<T>());
}

}  // namespace xmlservice::detail
