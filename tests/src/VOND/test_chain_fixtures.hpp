// Shared helpers of the per-pixel chain tests: a temporary directory per test and the
// log captured from standard output.
#pragma once

#include "hesk_test_support.hpp"

namespace chain_test {

namespace fs = std::filesystem;

using ChainTest = hesk_test::DirLogTest;

}  // namespace chain_test
