// srt_model_profiles: writes the model-profile tables of the radiative-transfer library.
//   srt_model_profiles FILE      (normally srt/SRT_Model_Profiles_Tables.cpp)
// The construction is described in SrtModelProfiles.hpp and README.md.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "srt_model_profiles/SrtModelProfiles.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: srt_model_profiles FILE\n", stderr);
        return 2;
    }
    const std::string path = argv[1];
    // The text goes to FILE.tmp first and is then renamed onto FILE, so a failed write never
    // leaves a partly written FILE.
    const std::string tmp = path + ".tmp";
    const std::string text = SrtModelProfiles::tables_source(SrtModelProfiles::build_tables());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing before the check makes errors that occur while flushing show up in the stream
        // state.
        out.close();
        if (!out) {
            std::fprintf(stderr, "srt_model_profiles: cannot write %s\n", tmp.c_str());
            std::filesystem::remove(tmp);
            return 1;
        }
    }
    std::error_code ec;
    // The error_code overload reports a failed rename through ec instead of throwing, so the
    // temporary file can still be removed.
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::fprintf(stderr, "srt_model_profiles: cannot rename %s to %s\n", tmp.c_str(), path.c_str());
        std::filesystem::remove(tmp, ec);
        return 1;
    }
    return 0;
}
