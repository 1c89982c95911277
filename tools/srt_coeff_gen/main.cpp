// srt_coeff_gen: writes synthetic coefficient files of the radiative-transfer library.
//   srt_coeff_gen spc FILE --sensor ID --channels 1,2,3 --wavenumbers 900,1000,2500
//                 [--wmo SATELLITE,SENSOR] [--type CODE] [--fovs N]
//   srt_coeff_gen emis FILE [--recipe fresnel|smooth]   (fresnel when not given)
//   srt_coeff_gen odas FILE --sensor ID --channels 1,2 --kwet A,B --kdry A,B --ko3 A,B
//                 [--wmo SATELLITE,SENSOR] [--type CODE]
//   srt_coeff_gen odps FILE --sensor ID --channels 1,2 --a A,B --b A,B
//                 [--wmo SATELLITE,SENSOR] [--type CODE]
//   srt_coeff_gen cloud FILE
//   srt_coeff_gen aerosol FILE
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
    // Clearing first makes a repeated option replace the earlier values instead of adding to them.
    out.clear();
    while (!s.empty()) {
        const auto comma = s.find(',');
        const std::string_view item = s.substr(0, comma);
        T v{};
        const auto r = std::from_chars(item.data(), item.data() + item.size(), v);
        // Each item must parse completely: "12x" leaves r.ptr short of the end and fails, and an
        // empty item, as in "1,,2", makes from_chars report an error.
        if (r.ec != std::errc() || r.ptr != item.data() + item.size()) return false;
        out.push_back(v);
        // A trailing comma is accepted: for "1,2," the last remove_prefix leaves s empty, so the
        // loop ends with {1, 2}.
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    // An empty argument yields no values and is rejected.
    return !out.empty();
}

int usage()
{
    std::fputs("usage: srt_coeff_gen spc FILE --sensor ID --channels 1,2 --wavenumbers 900,1000 "
               "[--wmo SAT,SENSOR] [--type CODE] [--fovs N]\n"
               "       srt_coeff_gen emis FILE [--recipe fresnel|smooth]\n"
               "       srt_coeff_gen odas FILE --sensor ID --channels 1,2 --kwet A,B --kdry A,B --ko3 A,B "
               "[--wmo SAT,SENSOR] [--type CODE]\n"
               "       srt_coeff_gen odps FILE --sensor ID --channels 1,2 --a A,B --b A,B [--wmo SAT,SENSOR] "
               "[--type CODE]\n"
               "       srt_coeff_gen cloud FILE\n"
               "       srt_coeff_gen aerosol FILE\n",
               stderr);
    // Status 2 marks a command-line error, while 1 is kept for a writer that does not return
    // SUCCESS.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    const std::string_view kind = argv[1];
    const std::string path = argv[2];
    if (kind == "emis") {
        std::string_view recipe = "fresnel";
        // --recipe is only recognised as the single option pair (argc == 5); any other argument
        // count besides 3 is a usage error.
        if (argc == 5 && std::string_view(argv[3]) == "--recipe")
            recipe = argv[4];
        else if (argc != 3)
            return usage();
        // Recipe names other than these two are rejected before anything is written.
        if (recipe != "fresnel" && recipe != "smooth") return usage();
        const SrtCoeffGen::EmisRecipe r =
            recipe == "fresnel" ? SrtCoeffGen::fresnel_emis_recipe() : SrtCoeffGen::EmisRecipe{};
        return SrtCoeffGen::write_emiscoeff(r, path) == Message_Handler::SUCCESS ? 0 : 1;
    }
    if (kind == "cloud" || kind == "aerosol") {
        if (argc != 3) return usage();
        // cloud and aerosol take no options and always write their default-constructed recipes.
        const std::int32_t st = kind == "cloud" ? SrtCoeffGen::write_cloudcoeff(SrtCoeffGen::CloudRecipe{}, path)
                                                : SrtCoeffGen::write_aerosolcoeff(SrtCoeffGen::AerosolRecipe{}, path);
        return st == Message_Handler::SUCCESS ? 0 : 1;
    }
    if (kind != "spc" && kind != "odas" && kind != "odps") return usage();
    SrtCoeffGen::Recipe r;
    SrtCoeffGen::OdasRecipe odas;
    SrtCoeffGen::OdpsRecipe odps;
    // Options are read as key/value pairs, so a key without a value (i + 1 == argc) is a usage
    // error; a key given twice keeps its last value.
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        const std::string_view key = argv[i];
        const std::string_view val = argv[i + 1];
        // ints is shared by --wmo, --type and --fovs; parse_list clears it before each use.
        std::vector<std::int32_t> ints;
        bool ok = true;
        if (key == "--sensor") {
            r.Sensor_Id = val;
        } else if (key == "--channels") {
            ok = parse_list(val, r.Channels);
        } else if (key == "--wavenumbers") {
            // Kind-specific options are rejected for other kinds, for example --wavenumbers with
            // odas or --kwet with spc.
            ok = kind == "spc" && parse_list(val, r.Wavenumbers);
        } else if (key == "--wmo") {
            // --wmo needs exactly two integers: "--wmo 3,7" gives satellite 3 and sensor 7, while
            // "3" or "3,7,9" is a usage error.
            ok = parse_list(val, ints) && ints.size() == 2;
            if (ok) {
                r.WMO_Satellite_ID = ints[0];
                r.WMO_Sensor_ID = ints[1];
            }
        } else if (key == "--type") {
            ok = parse_list(val, ints) && ints.size() == 1;
            if (ok) r.Sensor_Type = ints[0];
        } else if (key == "--fovs") {
            ok = kind == "spc" && parse_list(val, ints) && ints.size() == 1;
            if (ok) r.n_FOVs = ints[0];
        } else if (key == "--kwet") {
            ok = kind == "odas" && parse_list(val, odas.Kappa_Wet);
        } else if (key == "--kdry") {
            ok = kind == "odas" && parse_list(val, odas.Kappa_Dry);
        } else if (key == "--ko3") {
            ok = kind == "odas" && parse_list(val, odas.Kappa_Ozone);
        } else if (key == "--a") {
            ok = kind == "odps" && parse_list(val, odps.A);
        } else if (key == "--b") {
            ok = kind == "odps" && parse_list(val, odps.B);
        } else {
            ok = false;
        }
        if (!ok) return usage();
    }
    // Nothing here checks that --sensor, --channels or the coefficient lists were given; missing
    // ones keep their default values and go to the writer as they are.
    std::int32_t st = 0;
    if (kind == "spc") {
        st = SrtCoeffGen::write_spccoeff(r, path);
    } else if (kind == "odas") {
        // The shared options were parsed only into r, so they are copied into the ODAS recipe
        // before it is written.
        odas.Sensor_Id = r.Sensor_Id;
        odas.WMO_Satellite_ID = r.WMO_Satellite_ID;
        odas.WMO_Sensor_ID = r.WMO_Sensor_ID;
        odas.Sensor_Type = r.Sensor_Type;
        odas.Channels = r.Channels;
        st = SrtCoeffGen::write_odas(odas, path);
    } else {
        // The same shared fields are copied into the ODPS recipe, which otherwise holds only the
        // --a and --b lists.
        odps.Sensor_Id = r.Sensor_Id;
        odps.WMO_Satellite_ID = r.WMO_Satellite_ID;
        odps.WMO_Sensor_ID = r.WMO_Sensor_ID;
        odps.Sensor_Type = r.Sensor_Type;
        odps.Channels = r.Channels;
        st = SrtCoeffGen::write_odps(odps, path);
    }
    // Any status from the writer other than SUCCESS becomes exit status 1.
    return st == Message_Handler::SUCCESS ? 0 : 1;
}
