// A replacement of the global operator new for the test programs that count allocations or
// make them fail. Only a program built with ndvnqv_replaces_operator_new (tests/CMakeLists.txt)
// has it, so it counts nowhere else.
#pragma once

namespace NdvnQvTest {

// Allocations made through operator new (its plain, array and nothrow forms) on any thread
// since the program started.
long allocationsMade() noexcept;

// Arms the n-th allocation from now (n >= 1) to fail, as if memory were exhausted: the
// throwing forms throw std::bad_alloc, the nothrow forms give null. 0 disarms. Meant for one
// thread at a time.
void failAllocationAfter(long n) noexcept;
// Whether the armed failure is still to come: fewer than n allocations were made since.
bool allocationFailureArmed() noexcept;

// While set, every allocation fails.
void failEveryAllocation(bool fail) noexcept;

}  // namespace NdvnQvTest
