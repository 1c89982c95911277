// The start of a Level 1B orbit file, read as the run reads it: format detection
// (VOND_LoadAVHRRLevel1B::check_header), then, for the KLM layouts it accepts, the
// data-set header reader of their version (read_data_headerv3 for versions 3 to 5,
// read_data_headerv2 for 1 and 2), and read_data_headerv1 for the POD layout.
#include <bit>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace L1b = VOND_LoadAVHRRLevel1B;
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string path = dir.file("orbit.l1b");
    hesk_fuzz::write_file(path, hesk_fuzz::as_text(data, size));
    hesk::bin::HostStreamReader unit;
    if (!unit.open(path)) return 0;
    const std::int32_t little = std::endian::native == std::endian::little ? 1 : 0;
    hesk_fuzz::run_reader([&] {
        std::int32_t formatVersion = 0;
        std::int32_t recordSize = 0;
        L1b::check_header(unit, formatVersion, recordSize, little);
        if (formatVersion < 1) return;
        L1b::AvhrrHeaderData header;
        L1b::ReaderState state;
        state.little_endian = little;
        std::int32_t dataKind = 0;
        std::int32_t avhrrNumber = 0;
        std::int32_t headerLineCount = 0;
        if (formatVersion == 1) {
            std::int32_t fiveChannel = 0;
            L1b::read_data_headerv1(unit, header, dataKind, recordSize, avhrrNumber, fiveChannel, headerLineCount,
                                    state);
        } else if (formatVersion == 2) {
            L1b::read_data_headerv2(unit, header, dataKind, recordSize, avhrrNumber, headerLineCount, state);
        } else {
            L1b::read_data_headerv3(unit, header, dataKind, recordSize, avhrrNumber, headerLineCount, state);
        }
    });
    return 0;
}
