// The bundled sample job reads completely, without warnings.
#include <unistd.h>

#include "VOND/VOND_Initialize.hpp"
#include "test_descriptor_fixtures.hpp"

namespace descriptor_test {

namespace HESK_TEST_FILE {
namespace {

using SampleJob = DescriptorTest;

TEST_F(SampleJob, EveryDescriptorOfTheSampleIsRead)
{
    // The examples directory is located from this source file's own path, three levels above its
    // folder, so the test finds it wherever the test binary is started.
    const fs::path examples = fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "examples";
    ASSERT_TRUE(fs::exists(examples / "demo.job")) << examples;
    // The sample names its data directory relative to the directory it runs in.
    const fs::path here = fs::current_path();
    fs::current_path(examples);
    JobDescriptor job;
    job.File = "./demo.job";
    SatelliteInfo sat;
    ImageData img;
    AuxData aux;
    RtmData rtm;
    VOND_RadianceBiasCorrect::RadianceBiasState bias;
    const Outcome o = run([&] { VOND_Initialize::initialize_process(job, sat, img, aux, rtm, bias); });
    // The old working directory is restored before any assertion: a failing ASSERT_EQ returns at
    // once and would otherwise leave every later test running inside the examples directory.
    fs::current_path(here);
    // -999 is the status every test in these files expects when the call finishes without stopping
    // the run.
    ASSERT_EQ(o.status, -999) << o.text << log();

    EXPECT_EQ(sat.Platform_ID, 12);
    EXPECT_EQ(img.NChan, 3);
    EXPECT_EQ(img.ChanMap(1), 6);
    EXPECT_EQ(img.ChanMap(2), 8);
    EXPECT_EQ(img.ChanMap(3), 9);
    EXPECT_EQ(aux.Model.NSrf, job.N2D);
    EXPECT_EQ(aux.Model.NAtm, job.N3D);
    EXPECT_EQ(aux.Model.Sel_2D_Code(4), 7);
    EXPECT_EQ(rtm.NRTM, 1);
    EXPECT_EQ(rtm.Slot(rtm.IDs(1)).NChan, 3);
    // Any WARNING in the log fails the test, so even a problem the reader recovers from counts as
    // a fault in the sample.
    EXPECT_EQ(log().find("WARNING"), std::string::npos) << log();
}

}  // namespace
}  // namespace HESK_TEST_FILE

}  // namespace descriptor_test
