// The headers nearly every test source includes, compiled once per test program.
// Marked as a system header so that the compiler judges the standard library's inline
// code as it does without a precompiled header.
#pragma GCC system_header
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>
