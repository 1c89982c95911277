// Shared helpers of the descriptor-file tests: a temporary data directory per test with
// the log captured, a job file built from its sections, and small satellite,
// forecast-model and radiative-transfer descriptor files.
#pragma once

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "hesk_test_support.hpp"

namespace descriptor_test {

namespace fs = std::filesystem;
using namespace HeskGlobals;

// How a call ended: its stop status and stop text, or -999 when it returned.
using hesk_test::Outcome;

template <typename F>
Outcome run(F&& f)
{
    return hesk_test::outcome_of(std::forward<F>(f));
}

inline std::string join(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// A job file in the processor's layout, section by section. The counts are those of
// the sections unless given.
struct JobFile {
    std::vector<std::string> head;  // data and output directories ... output format
    std::vector<std::string> chan_ids{"4", "9", "10"};
    std::vector<std::string> nedt{"0.0", "0.0", "0.0"};
    std::vector<std::string> segment{"1", "1", "200", "300"};
    std::vector<std::string> model{"NWP", "IMAGO", "'fc/'", "GRID5001"};
    std::vector<std::string> fields_2d{"1", "2", "3"};
    std::string cov{"COV.ASC"};
    std::vector<std::string> fields_3d{"1", "2"};
    std::vector<std::string> absorbers{"1 20", "2 3"};
    std::vector<std::string> models{"SRT 1 0 0"};
    std::vector<std::string> spectral{"0 1 1 1", "1 1 1 1", "1 1 1 1"};
    std::vector<std::string> text{"0 0 0", "1 1 1", "0 0 0"};
    std::vector<std::string> errors{"0.3", "0.2 0.1", "0.2"};
    std::string method{"REGRESSION"};
    std::vector<std::string> physical;   // the lines after a physical method
    std::vector<std::string> tail{"F"};  // test point and the optional lines
    std::optional<std::string> nchan, n2d, n3d, nabs, nrtm;

    explicit JobFile(const std::string& data_dir)
        : head{"'" + data_dir + "'", "'out'", "MSG", "2", "IMAGO", "'img/'", "AREA0001", "NETCDF"}
    {
    }

    std::string str() const
    {
        std::vector<std::string> l(head);
        auto count = [&](const std::optional<std::string>& given, std::size_t n) {
            l.push_back(given ? *given : std::to_string(n));
        };
        auto add = [&](const std::vector<std::string>& v) { l.insert(l.end(), v.begin(), v.end()); };
        count(nchan, chan_ids.size());
        add(chan_ids);
        add(nedt);
        add(segment);
        add(model);
        count(n2d, fields_2d.size());
        add(fields_2d);
        l.push_back(cov);
        count(n3d, fields_3d.size());
        add(fields_3d);
        count(nabs, absorbers.size());
        add(absorbers);
        count(nrtm, models.size());
        add(models);
        add(spectral);
        add(text);
        add(errors);
        l.push_back(method);
        add(physical);
        add(tail);
        return join(l);
    }
};

// The satellite file of the tests: MSG number 2, 11 channels, ids 4, 9, 10 at map
// indices 6, 8, 9.
inline std::vector<std::string> satellite_channel_lines()
{
    return {"1 3 0.0 15748.0 0.0 1.0",     "2 4 0.0 12345.0 0.0 1.0",    "3 5 0.0 6250.0 0.0 1.0",
            "4 6 0.17 2568.832 3.438 0.9954", "5 10 0.1 1600.5 2.185 0.9963", "6 11 0.1 1360.3 0.527 0.9991",
            "7 7 0.09 1148.6 0.364 0.9996",  "8 12 0.16 1034.7 0.184 0.9999", "9 8 0.08 930.659 0.627 0.9983",
            "10 9 0.11 836.445 0.397 0.9988", "11 13 0.21 751.8 0.578 0.9981"};
}

inline std::string satellite_file(const std::vector<std::string>& channels, const std::string& mask = "'LSM.DAT'")
{
    std::vector<std::string> l{"'MSG'", "2", "12", "21", std::to_string(channels.size())};
    l.insert(l.end(), channels.begin(), channels.end());
    for (const char* s : {"9.5", "0.0", "42164.0", "3712", "3713"}) l.push_back(s);
    l.push_back(mask);
    return join(l);
}

// A forecast-model descriptor with the given field lines.
inline std::string fcm_file(const std::vector<std::string>& fields_2d, const std::vector<std::string>& fields_3d,
                            bool latlon = true)
{
    std::vector<std::string> l{"'NWP global'", latlon ? "T" : "F", "'NWP_LSM.DAT'", "F", "181", "360", "18", "F"};
    if (latlon) {
        for (const char* s : {"-90.0", "0.0", "1.0", "1.0"}) l.push_back(s);
    } else {
        for (const char* s : {"10", "20", "30", "40"}) l.push_back(s);
    }
    l.push_back("1");
    l.push_back(std::to_string(fields_2d.size()));
    l.insert(l.end(), fields_2d.begin(), fields_2d.end());
    l.push_back(std::to_string(fields_3d.size()));
    l.insert(l.end(), fields_3d.begin(), fields_3d.end());
    return join(l);
}

inline std::vector<std::string> default_2d_fields()
{
    return {"1 1 10 'Surface height' 'OROG'", "1 7 4 'Sea-surface temperature' 'SST'",
            "1 10 18 'Total column water vapour' 'TCWV'"};
}

inline std::vector<std::string> default_3d_fields()
{
    return {"18 2 7 'Pressure' 'P'", "18 3 4 'Temperature' 'T'"};
}

// Every test gets an empty data directory and its log captured.
class DescriptorTest : public hesk_test::DirLogTest {
protected:
    // The descriptor files a default job names: satellite, forecast model, one model.
    void write_data_files() const
    {
        write_text("MSG02.INF", satellite_file(satellite_channel_lines()));
        write_text("NWP.INF", fcm_file(default_2d_fields(), default_3d_fields()));
        write_text("SRT.INF", "'SRT'\n1\n0\n");
        write_text("SRT_MSG02_MAP.INF", "3\n1 4\n6 9\n7 10\n");
    }

    // A job record with File set to a job file written from the sections.
    JobDescriptor job_from(const JobFile& jf, const std::string& name = "test.job") const
    {
        write_text(name, jf.str());
        JobDescriptor job;
        job.File = path(name);
        return job;
    }
};

// Set an environment variable for the life of the object (nullptr: unset it).
class EnvVar {
public:
    EnvVar(std::string name, const char* value) : name_(std::move(name))
    {
        if (value) ::setenv(name_.c_str(), value, 1);
        else ::unsetenv(name_.c_str());
    }
    ~EnvVar() { ::unsetenv(name_.c_str()); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string name_;
};

}  // namespace descriptor_test
