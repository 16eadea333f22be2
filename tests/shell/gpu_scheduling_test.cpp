#include "shell/gpu_scheduling.h"

#include <gtest/gtest.h>

namespace mv::shell {
namespace {

TEST(GpuScheduling, ReadsTheModeFromTheQueryOutput) {
    struct Case {
        std::string output;
        std::string_view mode;
    };
    const std::vector<Case> cases = {
        {"\r\nHKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers\r\n"
         "    HwSchMode    REG_DWORD    0x2\r\n\r\n",
         "on"},
        {"    HwSchMode    REG_DWORD    0x1\r\n", "off"},
        {"", "default"},
        {"ERROR: The system was unable to find the specified registry key or value.", "default"},
        {"0x1 and 0x2", "on"},  // "0x2" wins wherever it stands
        {"0x12", "off"},
        {"0X2", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gpu_scheduling_from_output(c.output), c.mode) << c.output;
}

class CannedQuery final : public platform::GpuSchedulingQuery {
  public:
    explicit CannedQuery(std::optional<std::string> o) : output(std::move(o)) {}
    std::optional<std::string> hw_sch_mode_output() override { return output; }
    std::optional<std::string> output;
};

TEST(GpuScheduling, AQueryThatCannotRunOrPrintsInvalidTextAnswersAsItsOutputSays) {
    CannedQuery none(std::nullopt);
    EXPECT_EQ(gpu_scheduling(none), "default");
    CannedQuery invalid(std::string("\xff\xfe  REG_DWORD 0x2"));
    EXPECT_EQ(gpu_scheduling(invalid), "on");
    // This system has no such switch at all.
    EXPECT_EQ(gpu_scheduling(*platform::make_gpu_scheduling_query()), "default");
}

}  // namespace
}  // namespace mv::shell
