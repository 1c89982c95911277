// Replay of stored inputs through one fuzz target without libFuzzer: the program holds
// the targets of one library; the first argument names the target, and every regular
// file of the folders (or the files) named after it, in name order, is passed to the
// target's LLVMFuzzerTestOneInput once. A folder that does not exist holds nothing
// (a target without regressions yet). The program fails when nothing at all was
// replayed, so a target cannot lose its seed corpus unnoticed; a crash, a sanitizer
// report or an exception other than the run's stop fails it as it would the run.
//
// An input made of two files may be kept as two files: "<name>.<ext>" and its
// companion "<name>.d.dat" beside it are joined into one input with a NUL byte between
// them (the form of the targets that split their input at the first NUL); the
// companion is not replayed on its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "replay_targets.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCompanion = ".d.dat";

bool is_companion(const fs::path& p)
{
    const std::string name = p.filename().string();
    return name.size() > kCompanion.size() && name.ends_with(kCompanion);
}

std::string read_bytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The input of a file, its companion joined when there is one.
std::string input_of(const fs::path& p)
{
    std::string bytes = read_bytes(p);
    fs::path companion = p;
    companion.replace_extension();
    companion += std::string(kCompanion);
    if (fs::is_regular_file(companion)) {
        bytes.push_back('\0');
        bytes += read_bytes(companion);
    }
    return bytes;
}

std::vector<fs::path> inputs_of(const fs::path& arg)
{
    std::vector<fs::path> files;
    if (fs::is_regular_file(arg)) {
        files.push_back(arg);
    } else if (fs::is_directory(arg)) {
        for (const auto& e : fs::directory_iterator(arg)) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file() || is_companion(e.path()) || name.starts_with(".") || name == "README.md")
                continue;
            files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
    }
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    const hesk_fuzz::ReplayTarget* target = nullptr;
    for (const auto& t : hesk_fuzz::replay_targets())
        if (argc > 1 && std::strcmp(argv[1], t.name) == 0) target = &t;
    if (target == nullptr) {
        std::fprintf(stderr, "usage: %s <target> <folder or file>...; targets:", argv[0]);
        for (const auto& t : hesk_fuzz::replay_targets()) std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    int replayed = 0;
    for (int a = 2; a < argc; ++a) {
        for (const auto& file : inputs_of(argv[a])) {
            const std::string bytes = input_of(file);
            const auto t0 = std::chrono::steady_clock::now();
            target->entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
            std::printf("replayed %s (%zu bytes, %.3f s)\n", file.string().c_str(), bytes.size(), dt.count());
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::fprintf(stderr, "no input to replay\n");
        return 1;
    }
    return 0;
}
