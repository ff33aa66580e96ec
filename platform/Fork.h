// Copies of the process. Only declarations: nothing system-specific goes in this file.
#pragma once

namespace Nordvane::Quorvel::Platform {

using ForkHandler = void (*)() noexcept;

// Has the system call `before` in the thread that copies the process, just before the copy,
// then `inParent` in that thread and `inChild` in the copy's only thread; false if the
// handlers could not be registered. On a system that cannot copy a process nothing is ever
// called, and it is true. Call it once per process.
bool onFork(ForkHandler before, ForkHandler inParent, ForkHandler inChild) noexcept;

}  // namespace Nordvane::Quorvel::Platform
