// The Level 1B reader's one entry: an orbit file read record by record into the
// scan-line store, then handed to the imagery record.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskInputOpen.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

constexpr std::string_view kRoutine = "Load_Imagery";

std::string trimmed(std::string_view s)
{
    const auto end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

void say(std::string_view line) { hesk::write_log_line(hesk::units::kStdout, line); }

// The record in use holds no orbit.
void mark_empty(AvhrrScanData& d)
{
    d.start_valid = -1;
    d.end_valid = -1;
    d.arraySize = 0;
}

// The instruments whose recalibration is honoured.
bool recalibration_known(std::int32_t avhrrNumber)
{
    return (avhrrNumber >= 15 && avhrrNumber <= 18) || avhrrNumber == -1;
}

}  // namespace

void load_imagery(HeskGlobals::ImageData& IMG, ReaderState& state, IMAGO_LoadImagery::LandSeaMaskGrid& grid,
                  const LoadOptions& options)
{
    // 1. What the parsers keep from line to line starts afresh for every file.
    set_big_little_endian(state);
    state.printonce.fill(0);
    state.prtnumber = -1;
    state.storedprttemp.fill(0.0f);
    state.prtcountsstore.fill(0.0f);
    state.prtcountsprevstore.fill(0.0f);

    // 2-3. Quality switches and time base.
    AvhrrReadControl readControl = options.readControl.value_or(AvhrrReadControl{});
    if (options.navigationOnly) readControl = AvhrrReadControl{0, 0, 0, 0, 1};
    state.time_yearstart = options.timeBase2000.value_or(0) != 0 ? 2000 : 1975;

    // 4. The record in use, emptied: the caller's own unless a copy is asked for.
    const bool copyToCaller = options.copyToCaller.value_or(0) != 0;
    AvhrrScanData& outdata =
        options.scanData != nullptr && !copyToCaller ? *options.scanData : state.outdatastore;
    deallocate_outdata_pntr(outdata);
    state.avhrr_setup = 0;
    outdata.clavr_present = 0;

    // 5-6. The file: directory and name joined as they stand.
    const std::string path = trimmed(IMG.Dir) + trimmed(IMG.File);
    hesk::bin::HostStreamReader unit;
    const bool opened = unit.open(path);
    check_ios(opened ? 0 : 1, "Opening File", kRoutine, kSource, 1, opened ? path : path + hesk::bin::refusal_text(path));

    // 7-8. Layout, then the data-set header of its version.
    std::int32_t formatVersion = 0;
    std::int32_t recordSize = 0;
    check_header(unit, formatVersion, recordSize, state.little_endian);
    AvhrrHeaderData header;
    std::int32_t dataKind = 0;
    std::int32_t avhrrNumber = 0;
    std::int32_t headerLineCount = 0;
    std::int32_t fiveChannel = 0;
    switch (formatVersion) {
        case 1:
            say("Reading in data in POD format");
            read_data_headerv1(unit, header, dataKind, recordSize, avhrrNumber, fiveChannel, headerLineCount, state);
            break;
        case 2:
            say("Reading in data in KLM version 2");
            read_data_headerv2(unit, header, dataKind, recordSize, avhrrNumber, headerLineCount, state);
            break;
        case 3:
        case 5:
            say("Reading in data in KLM version 3+");
            read_data_headerv3(unit, header, dataKind, recordSize, avhrrNumber, headerLineCount, state);
            break;
        default:
            out_error("Version Number not recognised", kRoutine, kSource, 1, path);
    }
    check_record_size(formatVersion, dataKind, recordSize, path);
    if (headerLineCount <= 0)
        out_error("The data set header announces no scan lines", kRoutine, kSource, 1, path);
    // No more records are read than the header announces, nor than the file holds (a file
    // shorter than its header hands nothing over): the store need not hold more. A small
    // damaged file that announces thousands of lines thus costs no more than its size.
    state.store_lines = std::min(headerLineCount, kStoreLines);
    std::error_code sizeError;
    const std::uintmax_t fileBytes = std::filesystem::file_size(path, sizeError);
    if (!sizeError && recordSize > 0)
        state.store_lines = static_cast<std::int32_t>(std::clamp<std::uintmax_t>(
            fileBytes / static_cast<std::uintmax_t>(recordSize), 1, static_cast<std::uintmax_t>(state.store_lines)));

    // 9. Recalibration stands only for the instruments it knows.
    std::int32_t recalibrate = options.recalibrate.value_or(0);
    if (!recalibration_known(avhrrNumber)) recalibrate = 0;

    // 10-11. Bad days.
    apply_date_rules(state, avhrrNumber);
    if (state.badday != 0) {
        out_warning("bad day (see list of dates)", kRoutine, kSource, 1, path);
        mark_empty(outdata);
        return;
    }

    // 12. Per-orbit set-up.
    state.usel1bclock = 1;
    outdata.AVHRR_No = avhrrNumber;
    setupscanangles(dataKind, avhrrNumber, state.scanAngles);
    outdata.altitude_present = 0;
    if (options.irConstantsOut != nullptr) {
        std::size_t k = 0;
        for (int c = 1; c <= 3; ++c)
            for (int r = 1; r <= 3; ++r) (*options.irConstantsOut)[k++] = header.irConstants(r, c);
    }

    // 13-14. One buffer for the orbit; the records the header announces, no more.
    std::vector<std::uint8_t> record;
    record.resize(static_cast<std::size_t>(recordSize));
    const ByteBuffer bytes(record);
    const std::int32_t keepRadiances = options.keepRadiances.value_or(0);
    std::int32_t nRead = 0;
    for (std::int32_t i = 1; i <= headerLineCount; ++i) {
        if (!unit.read_bytes(record.data(), record.size())) break;
        ++nRead;
        if (formatVersion == 1)
            parse_recordv1(header, dataKind, i, recordSize, bytes, outdata, readControl, keepRadiances, fiveChannel,
                           std::nullopt, options.navigationOnly, options.printEveryLine,
                           options.removeSolarContaminatedLines, state);
        else if (formatVersion == 2)
            parse_recordv2(header, dataKind, i, recordSize, bytes, outdata, readControl, keepRadiances,
                           options.navigationOnly, options.printEveryLine, options.removeSolarContaminatedLines,
                           state);
        else
            parse_recordv3(header, dataKind, i, recordSize, bytes, outdata, readControl, keepRadiances,
                           options.navigationOnly, options.printEveryLine, options.removeSolarContaminatedLines,
                           state);
    }
    unit.close();

    // 16. A file shorter than its header: nothing is handed over.
    if (nRead < headerLineCount) {
        hesk::write_log_line(hesk::units::kStdout, "fewer scan lines (", nRead, ") than in header (",
                             headerLineCount, ")");
        mark_empty(outdata);
        return;
    }

    // 17. The store cut to the lines read.
    reallocate_final_outdata(outdata, nRead);
    outdata.isGAC = dataKind == 1 ? 1 : 0;

    // 18. Recalibration when asked for (or forced), then the hand-over.
    std::int32_t firstValid = 0;
    std::int32_t lastValid = 0;
    if (!options.navigationOnly) {
        if (recalibrate != 0 || options.forceRecalibration.value_or(0) != 0) {
            RecalibrationSwitches sw;
            sw.interpolateDaytime = options.interpolateDaytime;
            sw.solarCorrection = options.solarContamination;
            sw.earthshine = options.earthshine37;
            sw.moon = options.removeMoonEvents;
            sw.removeContaminatedLines = options.removeSolarContaminatedLines;
            sw.allChannels = options.solarContaminationAllChannels;
            recalibrate_avhrr(outdata, keepRadiances, sw, options.irConstantsOut);
        }
        const bool trim = options.trimToValidLines.value_or(1) != 0;
        copy_to_img(header, outdata, IMG, recalibrate != 0, options.keepL1bChannel3.value_or(0) != 0, firstValid,
                    lastValid, options.noLsd.has_value() && *options.noLsd == 0, trim, grid);
        // After the trim the handed-over lines are the record's own first to last.
        if (trim && firstValid > 0) {
            firstValid = outdata.start_valid;
            lastValid = outdata.end_valid;
        }
    }

    // 19. The copy into the caller's record.
    if (copyToCaller && options.scanData != nullptr) {
        say("Copying to outputData");
        copy_outdata(state.outdatastore, *options.scanData, firstValid, lastValid, state.ndata);
    }

    // 20-21. The reader's own store is released once handed over (or copied).
    if (options.scanData == nullptr || copyToCaller) deallocate_outdata_pntr(state.outdatastore);
    say("Read in AVHRR data ");
}

}  // namespace VOND_LoadAVHRRLevel1B
