// Output channels: a write reaches the file open on its channel, and a write to a channel
// with no file (never opened, closed, or standard input) is an error naming the channel.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/HeskUnits.hpp"
#include "hesk_test_common.hpp"

namespace HESK_TEST_FILE {

using Units = hesk_test::DirTest;

TEST_F(Units, WritesReachTheOpenFileAndNothingAfterItIsClosed)
{
    ASSERT_TRUE(hesk::units::open(141, path("a.txt")));
    hesk::units::write_line(141, "first");
    hesk::units::stream(141) << "second\n";
    hesk::units::close(141);
    EXPECT_EQ(hesk_test::read_text(dir_ / "a.txt"), "first\nsecond\n");
    EXPECT_THROW(hesk::units::write_line(141, "lost"), std::runtime_error);
    EXPECT_EQ(hesk_test::read_text(dir_ / "a.txt"), "first\nsecond\n");
}

TEST_F(Units, AWriteToAChannelWithoutAFileNamesTheChannel)
{
    for (const auto& [unit, text] : {std::pair{142, "write to output channel 142, on which no file is open"},
                                     std::pair{hesk::units::kStdin, "write to output channel 5, which is standard input"}}) {
        try {
            hesk::units::stream(unit) << "lost";
            ADD_FAILURE() << "no error for channel " << unit;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
    hesk_test::StdoutCapture capture;
    EXPECT_NO_THROW(hesk::units::write_line(hesk::units::kStdout, "standard output is always open"));
    EXPECT_EQ(capture.out.str(), "standard output is always open\n");
}

}  // namespace HESK_TEST_FILE
