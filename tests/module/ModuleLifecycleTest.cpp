// Loading and unloading the shared library: nothing happens at load; the process-wide log
// is torn down, and a deferred one written, at unload.
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include <dlfcn.h>

namespace {

using NdvnQvTest::TempDir;

bool isLoaded(const char* library) {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

struct ModuleLifecycle : ::testing::Test {
    TempDir dir;
    boost::filesystem::path previous = boost::filesystem::current_path();
    void SetUp() override { boost::filesystem::current_path(dir.path()); }
    void TearDown() override { boost::filesystem::current_path(previous); }
};

TEST_F(ModuleLifecycle, LoadAndUnloadWithNoCallCreatesNoFile) {
    void* library = ::dlopen(NDVNQV_DEVTOOLS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    ASSERT_EQ(::dlclose(library), 0);
    EXPECT_FALSE(isLoaded(NDVNQV_DEVTOOLS_LIBRARY)) << "the library stays loaded";
    EXPECT_TRUE(boost::filesystem::is_empty(dir.path()));
}

TEST_F(ModuleLifecycle, UnloadWritesThePendingMessagesOfAnInstalledDeferredLog) {
    const auto file = dir / "deferred.log";
    void* probe = ::dlopen(NDVNQV_MODULE_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << ::dlerror();
    using Install = void (*)(const char*);
    auto install = reinterpret_cast<Install>(::dlsym(probe, "probeInstallDeferredLog"));
    ASSERT_NE(install, nullptr) << ::dlerror();
    install(file.string().c_str());
    EXPECT_EQ(NdvnQvTest::readFile(file), "") << "deferred: nothing written before unload";

    ASSERT_EQ(::dlclose(probe), 0);
    EXPECT_FALSE(isLoaded(NDVNQV_DEVTOOLS_LIBRARY)) << "the library stays loaded";
    EXPECT_EQ(NdvnQvTest::messagesOf(NdvnQvTest::readFile(file)),
              (std::vector<std::string>{"pending one", "pending two"}));
    EXPECT_FALSE(NdvnQvTest::fileExists(dir / "NordvaneTovix.log"));
}

}  // namespace
