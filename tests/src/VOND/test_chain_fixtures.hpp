// Shared pieces of the per-pixel chain tests: a temporary directory per test and the
// log captured from standard output.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "common/HeskUnits.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"

namespace chain_test {

namespace fs = std::filesystem;

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() / ("hesk_chain_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        HeskErrorHandler::reset_log_state();
        hesk::units::redirect_stdout(&log_);
    }
    void TearDown() override
    {
        hesk::units::redirect_stdout(nullptr);
        HeskErrorHandler::reset_log_state();
        fs::remove_all(dir_);
    }
    // The directory as a data directory text, ending with a separator.
    std::string dir() const { return dir_.string() + "/"; }
    void write_file(const std::string& name, const std::string& text) const
    {
        std::ofstream(dir_ / name) << text;
    }
    std::string log() const { return log_.str(); }

    fs::path dir_;
    std::ostringstream log_;
};

}  // namespace chain_test
