// What threads that come and go leave behind in the process's memory.
#pragma once

#include "support/Sanitizers.h"
#include "support/System.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <thread>

namespace NdvnQvTest {

// Threads enough that a step of the heap or of the system's own bookkeeping (64 KiB, some
// 20 bytes a thread here) stays well inside the bound below.
inline constexpr int kEndedThreads = 3000;

// Storage kept for good for each thread that ever logged costs some 350 bytes a thread; a
// third of that is allowed, as room for the steps in which the heap grows while threads
// come and go, and the fault still exceeds it three times over.
inline constexpr double kAllowedBytesPerEndedThread = 110;

// The bytes of memory (processMemoryBytes) that each of kEndedThreads threads, started one
// after another and each running `body` once, leaves once ended; nothing where the system
// does not tell. Some threads run first, so that what is made once for all (the heap's
// growth, shared memory, the log's file) is made by then.
template <typename Body>
std::optional<double> memoryLeftPerEndedThread(Body body) {
    const auto runInTurn = [&body](int threads) {
        for (int t = 0; t < threads; ++t) {
            std::thread(body).join();
        }
    };
    runInTurn(kEndedThreads / 10);
    const std::optional<std::size_t> before = processMemoryBytes();
    runInTurn(kEndedThreads);
    const std::optional<std::size_t> after = processMemoryBytes();
    if (!before || !after) {
        return std::nullopt;
    }
    return (static_cast<double>(*after) - static_cast<double>(*before)) / kEndedThreads;
}

// Expects each thread that runs `body` once and ends to leave less than
// kAllowedBytesPerEndedThread behind, and prints what it left; skips the test where that
// cannot be told, saying why. The last statement of a test: a skip returns from here only.
template <typename Body>
void expectLittleLeftPerEndedThread(Body body) {
    if (kSanitized) {
        GTEST_SKIP() << "this build's sanitizer keeps memory of its own for every thread, "
                        "which would be counted as the threads' own";
    }
    const std::optional<double> perThread = memoryLeftPerEndedThread(body);
    if (!perThread) {
        GTEST_SKIP() << "this system does not tell the process's memory";
    }
    std::printf("memory left per ended thread: %.1f bytes\n", *perThread);
    EXPECT_LT(*perThread, kAllowedBytesPerEndedThread);
}

}  // namespace NdvnQvTest
