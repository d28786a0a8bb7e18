// A fresh copy of a fixture pair in a temporary folder for each test, so
// tests may write; the shared originals are never opened. OldCursorCopy adds
// the window's ADOold connection and its `old` cursor on the copy of zelk.mdb.
#pragma once

#include "support/shared_paths.h"

#include "data/connection.h"
#include "data/table_cursor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace datatest {

class FixtureCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZELK_REQUIRE_SHARED();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path()
            / ("zelk-data-" + std::string(info->test_suite_name()) + "-" + info->name() + "-"
               + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        copyPair("basic");
    }

    void TearDown() override
    {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    //! Replaces the copies with those of another fixture pair.
    void copyPair(const std::string& pair)
    {
        for (const char* file : {"zelk.mdb", "newzelk.mdb"})
            std::filesystem::copy_file(zelktest::fixturesDir() / pair / file, m_dir / file,
                                       std::filesystem::copy_options::overwrite_existing);
    }

    std::string pathOf(const std::string& file) const { return (m_dir / file).string(); }

    //! A connection as the window makes it, on the copy of `file`.
    std::unique_ptr<data::Connection> connectionTo(const std::string& name, const std::string& file)
    {
        return std::make_unique<data::Connection>(name, data::windowConnectionString(pathOf(file)));
    }

    std::filesystem::path m_dir;
};

class OldCursorCopy : public FixtureCopy {
protected:
    void SetUp() override
    {
        FixtureCopy::SetUp();
        if (IsSkipped())
            return;
        ADOold = connectionTo("ADOold", "zelk.mdb");
        old = std::make_unique<data::TableCursor>("old", ADOold.get());
    }
    void TearDown() override
    {
        old.reset();
        ADOold.reset();
        FixtureCopy::TearDown();
    }

    std::unique_ptr<data::Connection> ADOold;
    std::unique_ptr<data::TableCursor> old;
};

} // namespace datatest
