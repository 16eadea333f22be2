#include "shell/gpu_scheduling.h"

#include <gtest/gtest.h>

namespace mv::shell {
namespace {

class CannedQuery final : public platform::GpuSchedulingQuery {
  public:
    explicit CannedQuery(std::optional<std::string> o) : output(std::move(o)) {}
    std::optional<std::string> hw_sch_mode_output() override { return output; }
    std::optional<std::string> output;
};

TEST(GpuScheduling, AnswersWhatTheQueryPrints) {
    struct Case {
        std::optional<std::string> output;  // nothing: the query could not run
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
        {std::string("\xff\xfe  REG_DWORD 0x2"), "on"},  // invalid text is read as far as it goes
        {std::nullopt, "default"},
    };
    for (const auto& c : cases) {
        CannedQuery query(c.output);
        EXPECT_EQ(gpu_scheduling(query), c.mode) << c.output.value_or("<no output>");
    }
}

TEST(GpuScheduling, ThisSystemHasNoSwitchSoTheAnswerIsAlwaysDefault) {
    // The query the program uses here runs nothing and prints nothing; the command says "default".
    const auto query = platform::make_gpu_scheduling_query();
    EXPECT_EQ(query->hw_sch_mode_output(), std::nullopt);
    EXPECT_EQ(gpu_scheduling(*query), "default");
}

}  // namespace
}  // namespace mv::shell
