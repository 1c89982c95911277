// Fixture of the remote-data tests: a session (user common, IMPATH naming the test
// directory) with an attribute table "IMTABLE.TXT" the case writes, the debug and
// error destinations sent into pipes, and a stand-in relay "rdaserv" first on PATH.
//
// The stand-in relay is a shell script: each run counts itself in "calls", records its
// arguments in "args.<n>", reads the 16-byte pre-header and the 160-byte header into
// "request.<n>" and the bytes the header announces (bytes 36-39) into "follow.<n>",
// then writes "answer.<n>" when that file exists, else "answer", and exits.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "imago/ImMessages.hpp"
#include "imago_test_support.hpp"

namespace rda_test {

// Big-endian bytes of a 32-bit word.
inline std::string be32(std::int64_t value)
{
    const auto w = static_cast<std::uint32_t>(value);
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(w >> (24 - 8 * i));
    return b;
}

// The 92-byte trailer: processor time, return code, 72-character message, 12 bytes of
// log words.
inline std::string trailer(std::int32_t cpu, std::int32_t code, const std::string& message)
{
    std::string m = message;
    m.resize(72, ' ');
    return be32(cpu) + be32(code) + m + std::string(12, '\0');
}

// A complete answer without data: count 0 and the trailer.
inline std::string plain_answer(std::int32_t code, const std::string& message = "")
{
    return be32(0) + trailer(0, code, message);
}

class RdaTest : public imago_test::SessionTest {
protected:
    void SetUp() override
    {
        imago_test::SessionTest::SetUp();
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        for (const char* name : {"IMCOMPRESS", "RDATIMEOUT", "IMPORT", "IMTRACE"}) ::unsetenv(name);
        std::filesystem::create_directory(dir() / "bin");
        ::setenv("PATH", ((dir() / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
        route(ImMessages::kDebugKindWord, ImMessages::kDebugFdWord, 2, debug_.write_end());
        route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, error_.write_end());
    }
    void TearDown() override
    {
        ::setenv("PATH", saved_path_.c_str(), 1);
        for (const char* name : {"IMCOMPRESS", "RDATIMEOUT", "IMPORT"}) ::unsetenv(name);
        imago_test::SessionTest::TearDown();
    }

    void put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(dir() / name, std::ios::binary) << bytes;
    }
    std::string slurp(const std::string& name) const
    {
        std::ifstream in(dir() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The attribute table, one "key=value" a line.
    void attributes(const std::string& lines) const { put("IMTABLE.TXT", lines); }

    void install_relay() const
    {
        const std::string d = dir().string();
        const std::string script =
            "#!/bin/sh\n"
            "d='" + d + "'\n"
            "n=$(cat \"$d/calls\" 2>/dev/null || echo 0)\n"
            "n=$((n + 1))\n"
            "echo $n > \"$d/calls\"\n"
            "printf '%s\\n' \"$@\" > \"$d/args.$n\"\n"
            "head -c 176 > \"$d/request.$n\"\n"
            "set -- $(od -An -tu1 -j52 -N4 \"$d/request.$n\")\n"
            "follow=$(( $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 ))\n"
            "if [ \"$follow\" -gt 0 ]; then head -c \"$follow\" > \"$d/follow.$n\"; fi\n"
            "if [ -f \"$d/answer.$n\" ]; then cat \"$d/answer.$n\"; else cat \"$d/answer\"; fi\n";
        put("bin/rdaserv", script);
        ::chmod((dir() / "bin/rdaserv").c_str(), 0755);
    }
    int calls() const
    {
        const std::string text = slurp("calls");
        return text.empty() ? 0 : std::atoi(text.c_str());
    }

    std::string debug_text() { return debug_.drain(); }
    std::string error_text() { return error_.drain(); }

private:
    std::string saved_path_;
    imago_test::Pipe debug_;
    imago_test::Pipe error_;
};

}  // namespace rda_test
