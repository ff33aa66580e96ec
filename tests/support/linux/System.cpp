// The tests' view of Linux.
#include "support/System.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace NdvnQvTest {

const char* const kLineEnd = "\n";

void setEnvironment(const char* name, const char* value) { ::setenv(name, value, 1); }

void reloadTimeZone() { ::tzset(); }

void addSystemUnwritablePaths(const TempDir& /*dir*/, std::vector<NamedPath>& paths) {
    paths.push_back({"full device", L"/dev/full", nullptr});
}

void endProcessAfter(unsigned seconds) { ::alarm(seconds); }

std::optional<std::size_t> heapBytesInUse() { return ::mallinfo2().uordblks; }

LoadedLibrary::LoadedLibrary(const std::string& file)
    : handle_(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        error_ = ::dlerror();
    }
}

LoadedLibrary::~LoadedLibrary() { unload(); }

void* LoadedLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

bool LoadedLibrary::unload() {
    void* handle = handle_;
    handle_ = nullptr;
    return handle != nullptr && ::dlclose(handle) == 0;
}

bool LoadedLibrary::isLoaded(const std::string& file) {
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

}  // namespace NdvnQvTest
