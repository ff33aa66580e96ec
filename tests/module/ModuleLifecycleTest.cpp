// Loading and unloading the shared library: nothing happens at load; the process-wide log
// is torn down, and a deferred one written, at unload.
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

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

// An exit handler registered before the library is loaded runs after its teardown.
using Log = void (*)(const char*);
Log lateLog = nullptr;
void logAfterTheTeardown() { lateLog("after the teardown"); }

TEST_F(ModuleLifecycle, ALogCallAfterTheTeardownKeepsTheFinishedFile) {
    EXPECT_EXIT(
        {
            std::atexit(logAfterTheTeardown);
            void* probe = ::dlopen(NDVNQV_MODULE_PROBE, RTLD_NOW | RTLD_LOCAL);
            if (probe == nullptr) {
                std::_Exit(2);
            }
            lateLog = reinterpret_cast<Log>(::dlsym(probe, "probeLog"));
            for (int i = 0; i < 1000; ++i) {
                lateLog(("line " + std::to_string(i)).c_str());
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const auto messages = NdvnQvTest::messagesOf(NdvnQvTest::readFile(dir / "NordvaneTovix.log"));
    ASSERT_TRUE(messages);
    ASSERT_GE(messages->size(), 1000u) << "lines written before the teardown are gone";
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_EQ((*messages)[i], "line " + std::to_string(i));
    }
    // The late message either reached the file or was dropped; nothing else is there.
    if (messages->size() > 1000) {
        EXPECT_EQ(messages->size(), 1001u);
        EXPECT_EQ(messages->back(), "after the teardown");
    }
}

}  // namespace
