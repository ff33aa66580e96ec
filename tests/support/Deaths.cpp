// Ending the process at once: the C++ runtime's own ways here, the system's in its file.
#include "support/System.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ostream>

namespace NdvnQvTest {

const char* nameOf(Death death) {
    switch (death) {
    case Death::kInvalidAccess:
        return "InvalidAccess";
    case Death::kAbort:
        return "Abort";
    case Death::kTerminate:
        return "Terminate";
    case Death::kKilled:
        return "Killed";
    case Death::kImmediateExit:
        return "ImmediateExit";
    case Death::kSystemExit:
        return "SystemExit";
    }
    // Reached only by a value outside the enumerators; without a default, compilers can warn when
    // a new Death has no name here.
    return "Unknown";
}

void PrintTo(Death death, std::ostream* out) { *out << nameOf(death); }

void die(Death death) {
    switch (death) {
    case Death::kAbort:
        std::abort();
    case Death::kTerminate:
        std::terminate();
    case Death::kImmediateExit:
        // Exits with status 0, so the status alone cannot tell this death from a normal end.
        std::_Exit(0);
    case Death::kInvalidAccess:
    case Death::kKilled:
    case Death::kSystemExit:
        dieAsOnlyTheSystemCan(death);
        break;
    }
    // Reached if the system's death returned; ending here keeps the [[noreturn]] promise, with a
    // status unlike the 3 of require.
    std::fputs("the process outlived its death\n", stderr);
    std::_Exit(4);
}

}  // namespace NdvnQvTest
