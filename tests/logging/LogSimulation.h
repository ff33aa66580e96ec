// A deterministic simulation of the log against a plain model of what its file must hold:
// operations drawn from a source of choices (a seeded generator in the unit test, the input
// in the fuzzer) drive real logs whose file writes, slabs and counter are the system layer's
// test seams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace NdvnQvTest {

// Where the simulation's choices come from.
class Choices {
public:
    virtual ~Choices() = default;
    // True once no choice is left; every later choice is then 0.
    virtual bool exhausted() const = 0;
    // A number from 0 to bound - 1 (bound at least 1).
    virtual std::uint32_t below(std::uint32_t bound) = 0;
};

// Runs sessions of a log on a file in `directory` until the choices run out: in each, a log
// of either mode takes messages of any length (0 to 300,000 units; characters of one to four
// UTF-8 bytes and values that are no character, placed about the buffer's edges), from this
// thread, from threads that log once and end and from threads that log in turn while one's
// write is held inside the file, while the file's writes take all, take part,
// are interrupted or are refused, the system refuses slabs and the counter moves on or stands
// still. After each step and at each session's end the file is checked against the model:
//   - every message accepted is in the file, once, in order, byte for byte; after a refused
//     write, a prefix of them that ends at most inside one record;
//   - a message is refused only if operator new has no memory either;
//   - an immediate log holds unwritten at most LogFileWriter::kHeldAtMost bytes of whole
//     records of calls that returned, a held write's among them, and none after a message
//     added while its file had a write to spare;
//   - a deferred log's queued messages, from threads that have ended, hold about a kilobyte
//     each of the pool's slabs, no more.
// Gives what went wrong first, with the step; empty if nothing did.
std::string simulateLog(Choices& choices, const std::filesystem::path& directory);

}  // namespace NdvnQvTest
