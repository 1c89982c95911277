// The standard headers the libraries, the tools and the fuzz targets include, compiled
// once per build as their precompiled header: nearly all of what the compiler reads for
// one of their source files. Standard and system headers only, so that every area may
// use it. Marked as a system header so that the compiler judges the standard library's
// inline code as it does without a precompiled header.
#pragma GCC system_header

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>
