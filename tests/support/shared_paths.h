// Paths of the shared test material (corpus, fixtures, oracle) and of our own
// binaries, as the build configured them, with the skip rule for tests that
// need ../shared when it is absent.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zelktest {

inline std::filesystem::path sharedDir() { return ZELK_SHARED_DIR; }
inline std::filesystem::path corpusDir() { return sharedDir() / "corpus"; }
inline std::filesystem::path fixturesDir() { return sharedDir() / "fixtures"; }
inline std::filesystem::path oracleDir() { return ZELK_ORACLE_DIR; }
inline std::filesystem::path binDir() { return ZELK_BIN_DIR; }
inline std::filesystem::path sourceDir() { return ZELK_SOURCE_DIR; }
inline bool haveShared() { return std::filesystem::exists(sharedDir() / "corpus"); }
inline bool haveOracle() { return std::filesystem::exists(oracleDir() / "node_modules"); }

} // namespace zelktest

// Skips the current test, with a clear message, when ../shared is not beside the checkout.
#define ZELK_REQUIRE_SHARED()                                                               \
    do {                                                                                    \
        if (!zelktest::haveShared())                                                        \
            GTEST_SKIP() << "shared test material not found at " << zelktest::sharedDir();  \
    } while (0)
