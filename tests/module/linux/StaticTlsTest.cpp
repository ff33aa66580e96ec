// Loading the library once other modules have taken the static TLS block: it needs none.
#include "support/ChildProcess.h"
#include "support/System.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using NdvnQvTest::LoadedLibrary;

// Loads copies of `filler` under new names in `dir` until the system refuses one for want of
// static TLS; false if it never did within `most` copies.
bool loadUntilStaticTlsRefused(const NdvnQvTest::TempDir& dir, const char* filler, int most,
                               std::vector<std::unique_ptr<LoadedLibrary>>& loaded) {
    const std::string base = std::filesystem::path(filler).stem().string();
    for (int i = 0; i < most; ++i) {
        const auto copy = dir / (base + std::to_string(i) + ".so");
        std::filesystem::copy_file(filler, copy);
        auto library = std::make_unique<LoadedLibrary>(copy.string());
        if (!library->loaded()) {
            return library->error().find("static TLS") != std::string::npos;
        }
        loaded.push_back(std::move(library));
    }
    return false;
}

TEST(StaticTls, TheLibraryLoadsAfterOtherModulesUsedUpTheStaticTlsBlock) {
    const NdvnQvTest::TempDir dir;
    NdvnQvTest::inChildProcess(dir, [&dir] {
        NdvnQvTest::require(!LoadedLibrary::isLoaded(NDVNQV_DEVTOOLS_LIBRARY),
                            "the library is not loaded yet");
        std::vector<std::unique_ptr<LoadedLibrary>> fillers;
        // Large pieces first, then small ones, so that less is left than any module's TLS.
        NdvnQvTest::require(loadUntilStaticTlsRefused(dir, NDVNQV_TLS_FILLER_LARGE, 256, fillers),
                            "the large fillers use up the static TLS block");
        NdvnQvTest::require(loadUntilStaticTlsRefused(dir, NDVNQV_TLS_FILLER_SMALL, 1024, fillers),
                            "the small fillers use up what is left");
        LoadedLibrary probe(NDVNQV_MODULE_PROBE);
        if (!probe.loaded()) {
            std::fprintf(stderr, "%s\n", probe.error().c_str());
        }
        NdvnQvTest::require(probe.loaded(), "a module that links the library loads");
        const auto log = reinterpret_cast<void (*)(const char*)>(probe.symbol("probeLog"));
        NdvnQvTest::require(log != nullptr, "the probe logs");
        log("after the static TLS block was used up");
        NdvnQvTest::require(probe.unload(), "the probe unloads");
        const auto messages =
            NdvnQvTest::messagesOf(NdvnQvTest::readFile(dir / "NordvaneTovix.log"));
        NdvnQvTest::require(messages && messages->size() == 1 &&
                                messages->front() == "after the static TLS block was used up",
                            "the library logged");
    });
}

}  // namespace
