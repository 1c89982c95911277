// The sample job in a test directory: its descriptors copied from examples/data, a
// scene of n x n pixels made there by the scene maker, the job file with its segment
// cut to the scene and, when asked, another output format; and the program run on it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "demo_scene/DemoScene.hpp"
#include "hesk_test_support.hpp"

namespace sample_job {

namespace fs = std::filesystem;

// The descriptors kept with the job (everything else of data/ is made by the scene maker).
inline void make_scene(const fs::path& root, int n)
{
    const fs::path examples = fs::path(HESK_SOURCE_DIR) / "examples";
    fs::create_directories(root / "data");
    for (const char* f : {"MSG02.INF", "NWP_GLOBAL.INF", "SRT.INF", "SRT_MSG02_MAP.INF"})
        fs::copy_file(examples / "data" / f, root / "data" / f, fs::copy_options::overwrite_existing);
    DemoScene::Options o;
    o.lines = n;
    o.elements = n;
    std::string error;
    ASSERT_TRUE(DemoScene::make_scene(root.string(), o, error)) << error;
}

// The value of the job line whose comment holds tail replaced, the comment kept in its
// column where the value fits.
inline void replace_job_value(std::string& job, const std::string& tail, const std::string& value)
{
    const std::size_t p = job.find(tail);
    ASSERT_NE(p, std::string::npos) << tail;
    const std::size_t b = job.rfind('\n', p) + 1;
    job.replace(b, p - b, value + std::string(p - b > value.size() ? p - b - value.size() : 1, ' '));
}

// examples/demo.job with the segment n x n and, when given, the output format replaced;
// highres false turns the high-resolution SST off (its renormalisation over the global
// forecast grid is the longest part of a small run); image, when given, replaces the
// imagery format and file.
struct ImageFile {
    std::string format, file;
};
inline void write_job(const fs::path& file, int n, const std::string& format = "", bool highres = true,
                      const ImageFile& image = {})
{
    std::string job = hesk_test::read_text(fs::path(HESK_SOURCE_DIR) / "examples" / "demo.job");
    const auto replace = [&](const std::string& tail, const std::string& value) { replace_job_value(job, tail, value); };
    replace("number of lines", std::to_string(n));
    replace("number of elements", std::to_string(n));
    if (!format.empty()) replace("output format", format);
    if (!highres) replace("high-resolution SST analysis", "F");
    if (!image.format.empty()) {
        replace("imagery format", image.format);
        replace("imagery file", image.file);
    }
    hesk_test::write_text(file, job);
}

// How a run of the program in a child of the test ended.
struct Ended {
    int status = -1;  // exit status; 128 + n when signal n ended the process
    std::string out;  // standard output: the log
    std::string err;  // standard error
};

// Waits for the child pid, whose streams went to stdout.txt and stderr.txt of dir.
inline Ended collect(const fs::path& dir, pid_t pid)
{
    int st = 0;
    Ended r;
    if (::waitpid(pid, &st, 0) == pid)
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    r.out = hesk_test::read_text(dir / "stdout.txt");
    r.err = hesk_test::read_text(dir / "stderr.txt");
    return r;
}

// A scene of n x n pixels with its job (the sample's format, no high-resolution SST)
// and an empty out/, in a fresh directory <temporary root>/<stem>_<pid> that a test
// suite makes once and copies for each of its tests; the directory.
inline fs::path make_suite_scene(const std::string& stem, int n)
{
    const fs::path scene = fs::temp_directory_path() / (stem + "_" + std::to_string(::getpid()));
    fs::remove_all(scene);
    fs::create_directories(scene / "out");
    make_scene(scene, n);
    write_job(scene / "demo.job", n, "", false);
    return scene;
}

struct RunResult {
    std::string out;
    int status = -1;
};

// Standard output and exit status of a shell command.
inline RunResult capture(const std::string& cmd)
{
    RunResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, k);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Runs the program in dir with the given standard input; standard error is dropped.
inline RunResult run(const fs::path& dir, const std::string& input)
{
    hesk_test::write_text(dir / "stdin.txt", input);
    return capture("cd '" + dir.string() + "' && '" + HESK_PROGRAM + "' < stdin.txt 2>/dev/null");
}

// Output (standard output and error) and status of a shell command.
inline RunResult shell(const std::string& cmd) { return capture(cmd + " 2>&1"); }

}  // namespace sample_job
