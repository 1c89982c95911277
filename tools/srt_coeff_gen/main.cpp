// srt_coeff_gen: writes synthetic coefficient files of the radiative-transfer library.
//   srt_coeff_gen spc FILE --sensor ID --channels 1,2,3 --wavenumbers 900,1000,2500
//                 [--wmo SATELLITE,SENSOR] [--type CODE] [--fovs N]
//   srt_coeff_gen emis FILE
// The values follow the formulas of SrtCoeffGen.hpp; the files are illustrative only.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "srt/Message_Handler.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"

namespace {

template <typename T>
bool parse_list(std::string_view s, std::vector<T>& out)
{
    out.clear();
    while (!s.empty()) {
        const auto comma = s.find(',');
        const std::string_view item = s.substr(0, comma);
        T v{};
        const auto r = std::from_chars(item.data(), item.data() + item.size(), v);
        if (r.ec != std::errc() || r.ptr != item.data() + item.size()) return false;
        out.push_back(v);
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    return !out.empty();
}

int usage()
{
    std::fputs("usage: srt_coeff_gen spc FILE --sensor ID --channels 1,2 --wavenumbers 900,1000 "
               "[--wmo SAT,SENSOR] [--type CODE] [--fovs N]\n"
               "       srt_coeff_gen emis FILE\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    const std::string_view kind = argv[1];
    const std::string path = argv[2];
    if (kind == "emis") {
        if (argc != 3) return usage();
        return SrtCoeffGen::write_emiscoeff(SrtCoeffGen::EmisRecipe{}, path) == Message_Handler::SUCCESS ? 0 : 1;
    }
    if (kind != "spc") return usage();
    SrtCoeffGen::Recipe r;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        const std::string_view key = argv[i];
        const std::string_view val = argv[i + 1];
        std::vector<std::int32_t> ints;
        if (key == "--sensor") {
            r.Sensor_Id = val;
        } else if (key == "--channels") {
            if (!parse_list(val, r.Channels)) return usage();
        } else if (key == "--wavenumbers") {
            if (!parse_list(val, r.Wavenumbers)) return usage();
        } else if (key == "--wmo") {
            if (!parse_list(val, ints) || ints.size() != 2) return usage();
            r.WMO_Satellite_ID = ints[0];
            r.WMO_Sensor_ID = ints[1];
        } else if (key == "--type") {
            if (!parse_list(val, ints) || ints.size() != 1) return usage();
            r.Sensor_Type = ints[0];
        } else if (key == "--fovs") {
            if (!parse_list(val, ints) || ints.size() != 1) return usage();
            r.n_FOVs = ints[0];
        } else {
            return usage();
        }
    }
    return SrtCoeffGen::write_spccoeff(r, path) == Message_Handler::SUCCESS ? 0 : 1;
}
