#pragma once
// Private: libxml2's allocations go through the service's own functions, which count the
// allocations that failed on each thread. libxml2 goes on without much that it could not
// allocate (a declaration, an attribute's value) and often says nothing; a load compares the
// count before and after, and fails when it grew.

#include <cstdint>

namespace xmlservice::detail {

// Puts the counting functions in place (once, before the parser is first used).
void installAllocator();
// The allocations of libxml2 that failed on this thread so far.
std::uint64_t allocationFailures();

// Whether an allocation of libxml2 failed on this thread since the watch began: libxml2 goes
// on without a name or a text it could not copy, so an edit looks after making its nodes.
class AllocationWatch {
public:
    bool failed() const { return allocationFailures() != before_; }

private:
    std::uint64_t before_ = allocationFailures();
};

// For tests: the n-th allocation of libxml2 on this thread from now on fails (n > 0), or none
// does (n = 0).
__attribute__((visibility("default"))) void failAllocation(long n);
// For tests: whether the allocation armed by failAllocation came (and failed); disarms.
__attribute__((visibility("default"))) bool allocationFailed();

}  // namespace xmlservice::detail
