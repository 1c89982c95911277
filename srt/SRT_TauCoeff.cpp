/*
 * Reads the transmittance coefficient files of a sensor list into per-algorithm stores and
 * releases them again. srt_load_taucoeff turns the ids and path into file names, creates TC, asks
 * inquire_algorithmid for each file's algorithm id and counts the sensors of each algorithm. It
 * then hands each algorithm's loader the sub-list that extract_sensorinfo picks out, and copies
 * the loaded records' sensor fields back into TC through copy_sensor_fields. Zeeman sets are
 * chosen afterwards from those copied fields. The counts and store pointers in TC are what
 * srt_destroy_taucoeff reads, so it follows any load, including a failed one.
 */
#include "srt/SRT_TauCoeff.hpp"

#include <array>
#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/File_Utility.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODAS_TauCoeff.hpp"
#include "srt/ODPS_TauCoeff.hpp"
#include "srt/ODSSU_TauCoeff.hpp"
#include "srt/ODZeeman_TauCoeff.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/TauCoeff_Define.hpp"

namespace SRT_TauCoeff {
namespace {

using Binary_File_Utility::trim_both;
using Binary_File_Utility::process_tag;

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using TauCoeff_Define::ODAS_ALGORITHM;
using TauCoeff_Define::ODPS_ALGORITHM;
using TauCoeff_Define::ODSSU_ALGORITHM;

// The algorithm id that older coefficient files carry: they must be converted first.
constexpr std::int32_t OLD_FORMAT_ALGORITHM = 10;

// The ids and list positions of the sensors of one algorithm, in list order.
void extract_sensorinfo(std::int32_t Algorithm_ID, const hesk::Array<std::int32_t, 1>& Algorithm_IDs,
                        std::span<const std::string> Sensor_ID, std::vector<std::string>& Ids,
                        std::vector<std::int32_t>& Positions)
{
    // Both outputs are cleared first because the caller reuses the same vectors for every
    // algorithm, and each call must return only this algorithm's sensors.
    Ids.clear();
    Positions.clear();
    // Algorithm_IDs is indexed from 1 while the Sensor_ID span is indexed from 0, hence n - 1;
    // Positions keeps the 1-based TC index. With ids {1, 2, 1} and algorithm 1, Ids becomes
    // {Sensor_ID[0], Sensor_ID[2]} and Positions becomes {1, 3}.
    for (std::int64_t n = 1; n <= Algorithm_IDs.size(); ++n) {
        if (Algorithm_IDs(n) != Algorithm_ID) continue;
        Ids.push_back(Sensor_ID[static_cast<std::size_t>(n - 1)]);
        Positions.push_back(static_cast<std::int32_t>(n));
    }
}

// Copies the sensor fields of store record k into TC entry Positions(k).
template <typename Store>
void copy_sensor_fields(const Store& S, const std::vector<std::int32_t>& Positions, TauCoeff_Define::TauCoeff& TC)
{
    // Store record k belongs to TC entry Positions[k-1] because the store read its files in the
    // order of the Ids list. Without a sensor list, Positions is empty and the single file's
    // record goes to entry 1.
    for (std::int64_t k = 1; k <= S.TC.size(); ++k) {
        const std::int64_t i = Positions.empty() ? 1 : Positions[static_cast<std::size_t>(k - 1)];
        const auto& rec = S.TC(k);
        TC.Sensor_Id(i) = rec.Sensor_Id;
        TC.WMO_Satellite_ID(i) = rec.WMO_Satellite_ID;
        TC.WMO_Sensor_ID(i) = rec.WMO_Sensor_ID;
        TC.Sensor_Type(i) = rec.Sensor_Type;
    }
}

using Store_Load = std::int32_t (*)(SRT_CoeffStore::SRT_Coefficients&, std::optional<std::span<const std::string>>,
                                    std::optional<std::string_view>, const Binary_File_Utility::IO_Options&);

}  // namespace

// After opening the file, reads the Release/Version record and then the record whose first integer
// is the algorithm id. Algorithm_ID is written only after the file closes cleanly; on any FAILURE
// it keeps its earlier value.
std::int32_t inquire_algorithmid(std::string_view Filename, std::int32_t& Algorithm_ID,
                                 std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Inquire_AlgorithmID";
    namespace bfu = Binary_File_Utility;
    const std::string name(Filename);
    auto fail = [&](const std::string& msg) {
        Message_Handler::display_message(routine, msg, FAILURE, Message_Log);
        return FAILURE;
    };
    if (!File_Utility::file_name_exists(name)) return fail("File " + name + " not found.");

    File_Utility::Unit_Table units;
    // Stays -1 until open_binary_file assigns a unit.
    std::int32_t fid = -1;
    if (bfu::open_binary_file(units, name, fid, std::nullopt, std::nullopt, Message_Log) != SUCCESS)
        return fail("Error opening TauCoeff Binary file " + name);

    // A failed read closes the file before it reports.
    auto read_fail = [&](const std::string& what, std::int32_t io) {
        std::string msg = what + name + ". IOSTAT = " + std::to_string(io);
        // The close is attempted even after a failed read, and a close failure is added to the
        // same text, so one message goes out per failure.
        const std::int32_t cio = bfu::close_binary_file(units, fid);
        if (cio != 0) msg += "; Error closing input file during error cleanup. IOSTAT=" + std::to_string(cio);
        return fail(msg);
    };
    std::array<std::int32_t, 2> release_version{};
    std::int32_t io = bfu::read_int32_record(units, fid, release_version);
    if (io != 0) return read_fail("Error reading Release/Version values from ", io);
    std::array<std::int32_t, 1> id{};
    io = bfu::read_int32_record(units, fid, id);
    if (io != 0) return read_fail("Error reading Algorithm ID from ", io);
    io = bfu::close_binary_file(units, fid);
    if (io != 0) return fail("Error closing " + name + ". IOSTAT = " + std::to_string(io));
    // Assigned only once the close has succeeded.
    Algorithm_ID = id[0];
    return SUCCESS;
}

std::int32_t srt_load_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                               std::optional<std::span<const std::string>> Sensor_ID,
                               std::optional<std::string_view> File_Path, const Binary_File_Utility::IO_Options& Options)
{
    constexpr std::string_view routine = "SRT_Load_TauCoeff";
    const auto& log = Options.Message_Log;
    const std::string tag = process_tag(Options.Process_ID);
    auto& TC = Coeffs.TC;

    // File names, kept whole however long the path and the ids are.
    std::vector<std::string> names;
    // The limit is checked before TC is created, so a list that is too long leaves TC untouched.
    if (Sensor_ID) {
        const std::size_t n = Sensor_ID->size();
        if (n > static_cast<std::size_t>(MAX_N_SENSORS)) {
            Message_Handler::display_message(routine,
                                             "Too many sensors, " + std::to_string(n) + " specified. Maximum of " +
                                                 std::to_string(MAX_N_SENSORS) + " sensors allowed." + tag,
                                             FAILURE, log);
            return FAILURE;
        }
        for (const auto& id : *Sensor_ID) names.push_back(trim_both(id) + ".TauCoeff.bin");
    } else {
        names.emplace_back("TauCoeff.bin");
    }
    // A path "coef/" with the id " abc " gives "coef/abc.TauCoeff.bin". The path is trimmed, and
    // no separator is added.
    const std::string path = File_Path ? trim_both(*File_Path) : std::string();
    for (auto& nm : names) nm = path + nm;
    const auto n_Sensors = static_cast<std::int32_t>(names.size());

    // n_Sensors is stored before taucoeff_create runs. On a create failure, its own status is
    // returned rather than FAILURE.
    TC.n_Sensors = n_Sensors;
    const std::int32_t created = TauCoeff_Define::taucoeff_create(TC, n_Sensors);
    if (created != SUCCESS) {
        Message_Handler::display_message(routine, "Error creating TC", created);
        return created;
    }

    // Every file is inquired before any store reads one.
    for (std::int32_t n = 1; n <= n_Sensors; ++n) {
        const std::string& name = names[static_cast<std::size_t>(n - 1)];
        // Sensor_Index maps sensor n to itself.
        TC.Sensor_Index(n) = n;
        std::int32_t id = 0;
        const std::int32_t st = inquire_algorithmid(name, id, log);
        if (st != SUCCESS) {
            Message_Handler::display_message(routine, "cannot obtain transmittance algorithm ID from file " + name + tag,
                                             st, log);
            return st;
        }
        // Each algorithm counter is incremented before use, so Algorithm_Index gives the sensor's
        // place among the sensors of its algorithm, in list order; that is its record in the
        // matching store.
        TC.Algorithm_ID(n) = id;
        if (id == ODAS_ALGORITHM) {
            TC.Algorithm_Index(n) = ++TC.n_ODAS;
        } else if (id == ODPS_ALGORITHM) {
            TC.Algorithm_Index(n) = ++TC.n_ODPS;
        } else if (id == ODSSU_ALGORITHM) {
            TC.Algorithm_Index(n) = ++TC.n_ODSSU;
        } else {
            // An unknown id, the old-format id included, stops the load at once. No store has been
            // read yet, but TC stays created for srt_destroy_taucoeff.
            std::string msg;
            if (id == OLD_FORMAT_ALGORITHM)
                msg = "The algorithm ID does not exist, TauCoeff file need to be converted to new format";
            else
                msg = "The algorithm ID =  " + hesk::fmt::I(id, 5) + " does not exist";
            Message_Handler::display_message(routine, msg + tag, FAILURE, log);
            return FAILURE;
        }
    }

    // Each store reads its sensors' files in list order.
    struct Store_Step {
        std::int32_t Algorithm;
        std::int32_t Count;
        Store_Load Load;
        std::string_view Failure_Text;
    };
    // The counts are taken after the inquiry loop, so each holds its algorithm's full total. The
    // stores load in the fixed order ODAS, ODPS, ODSSU.
    const Store_Step steps[] = {
        {ODAS_ALGORITHM, TC.n_ODAS, &ODAS_TauCoeff::load_taucoeff, "Error loading ODAS TauCoeff data"},
        {ODPS_ALGORITHM, TC.n_ODPS, &ODPS_TauCoeff::load_taucoeff, "Error loading ODPS TauCoeff data"},
        {ODSSU_ALGORITHM, TC.n_ODSSU, &ODSSU_TauCoeff::load_taucoeff, "Error loading ODSSU TauCoeff data"}};
    std::vector<std::string> ids;
    std::vector<std::int32_t> positions;
    for (const Store_Step& s : steps) {
        // An algorithm with no sensors is skipped, and its store pointer is left as it was.
        if (s.Count <= 0) continue;
        std::optional<std::span<const std::string>> sub;
        if (Sensor_ID) {
            // sub points into ids, which the next step overwrites, so the loader must use the list
            // within this iteration.
            extract_sensorinfo(s.Algorithm, TC.Algorithm_ID, *Sensor_ID, ids, positions);
            sub = std::span<const std::string>(ids);
        } else {
            // Without a list, positions is empty, and copy_sensor_fields then writes the single
            // record to TC entry 1.
            positions.clear();
        }
        // The loader gets the untrimmed File_Path and joins it to the ids itself.
        const std::int32_t st = s.Load(Coeffs, sub, File_Path, Options);
        if (st != SUCCESS) {
            Message_Handler::display_message(routine, s.Failure_Text, st, log);
            return st;
        }
        // The store pointer is set only after a successful load. The copy that follows is needed
        // because the Zeeman selection below reads WMO_Sensor_ID and Sensor_Id from TC.
        if (s.Algorithm == ODAS_ALGORITHM) {
            TC.ODAS_Store = &Coeffs.odas;
            copy_sensor_fields(Coeffs.odas, positions, TC);
        } else if (s.Algorithm == ODPS_ALGORITHM) {
            TC.ODPS_Store = &Coeffs.odps;
            copy_sensor_fields(Coeffs.odps, positions, TC);
        } else {
            TC.ODSSU_Store = &Coeffs.odssu;
            copy_sensor_fields(Coeffs.odssu, positions, TC);
        }
    }

    // Zeeman sets: for the sensors of the Zeeman WMO sensor ids whose "z" file exists
    // under the path, numbered in list order. The count is kept before the load so
    // that a load failing part-way is still released.
    std::vector<std::string> zeeman_names;
    // Sensors that are not selected keep a Zeeman_Index of 0. A selected sensor with no Zeeman
    // file on disk is skipped without a message.
    TC.n_ODZeeman = 0;
    for (std::int32_t i = 1; i <= n_Sensors; ++i) {
        TC.Zeeman_Index(i) = 0;
        const std::int32_t wmo = TC.WMO_Sensor_ID(i);
        if (wmo != ZEEMAN_WMO_SENSOR_IDS[0] && wmo != ZEEMAN_WMO_SENSOR_IDS[1]) continue;
        std::string name = "z" + trim_both(TC.Sensor_Id(i)) + ".TauCoeff.bin";
        // Existence is tested with the trimmed path, but the names kept carry no path, because the
        // Zeeman loader joins File_Path itself.
        if (!File_Utility::file_name_exists(path + name)) continue;
        zeeman_names.push_back(std::move(name));
        TC.Zeeman_Index(i) = ++TC.n_ODZeeman;
    }
    if (TC.n_ODZeeman > 0) {
        const std::int32_t st = ODZeeman_TauCoeff::load_taucoeff(Coeffs, zeeman_names, File_Path, Options);
        if (st != SUCCESS) {
            Message_Handler::display_message(routine, "Error loading ODZeeman TauCoeff data", st, log);
            return st;
        }
        // Only the pointer waits for success. n_ODZeeman is already counted, so
        // srt_destroy_taucoeff still releases a store whose load stopped part-way.
        TC.ODZeeman_Store = &Coeffs.zeeman;
    }
    return SUCCESS;
}

std::int32_t srt_destroy_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::optional<std::int32_t> Process_ID,
                                  std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "SRT_Destroy_TauCoeff";
    const std::string tag = process_tag(Process_ID);
    auto& TC = Coeffs.TC;
    // Holds the status of the last release that failed; later releases still run after a failure.
    std::int32_t status = SUCCESS;

    // A store counted by a load that stopped before reading it is empty: its destroy
    // finds nothing and succeeds.
    auto release = [&](std::int32_t& n_Sets, auto& Store, std::string_view Kind, auto destroy) {
        // A count of 0 means the load never counted this store, so there is nothing to release.
        if (n_Sets <= 0) return;
        // The TC pointer is cleared before the store is destroyed, so TC never points at a store
        // that is being released.
        Store = nullptr;
        const std::int32_t st = destroy(Coeffs, Process_ID, Message_Log);
        if (st != SUCCESS) {
            status = st;
            Message_Handler::display_message(
                routine, "Error deallocating shared TauCoeff_" + std::string(Kind) + " data structure" + tag, st,
                Message_Log);
        }
        // The count is reset even when the destroy failed, so a second call skips this store.
        n_Sets = 0;
    };
    release(TC.n_ODAS, TC.ODAS_Store, "ODAS", ODAS_TauCoeff::destroy_taucoeff);
    release(TC.n_ODPS, TC.ODPS_Store, "ODPS", ODPS_TauCoeff::destroy_taucoeff);
    release(TC.n_ODSSU, TC.ODSSU_Store, "SSU", ODSSU_TauCoeff::destroy_taucoeff);
    release(TC.n_ODZeeman, TC.ODZeeman_Store, "ODZeeman", ODZeeman_TauCoeff::destroy_taucoeff);
    TC.n_ODZeeman = 0;

    // TC is destroyed last and whatever the stores returned, because the stores' counts live in
    // it.
    const std::int32_t st = TauCoeff_Define::taucoeff_destroy(TC);
    if (st != SUCCESS) {
        status = st;
        Message_Handler::display_message(routine, "Error destroying TC", st);
    }
    return status;
}

}  // namespace SRT_TauCoeff
