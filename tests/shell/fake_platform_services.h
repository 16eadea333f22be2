/*
 * Hands the command groups one set of fake facilities while the test keeps pointers to the same
 * objects. What a test arranges after services() therefore still reaches the code under test, and
 * what that code did can be read back here.
 */
#pragma once
// The command groups' system facilities as fakes, each kept by the test to arrange and to inspect.
#include <memory>

#include "platform/fake/fake_awake_request.h"
#include "platform/fake/fake_desktop_windows.h"
#include "platform/fake/fake_file_reveal.h"
#include "platform/fake/fake_gpu_scheduling_query.h"
#include "platform/fake/fake_idle_clock.h"
#include "platform/fake/fake_process_priority.h"
#include "platform/fake/fake_process_table.h"
#include "shell/platform_services.h"

namespace mv::test {

struct FakePlatformServices {
    // The fakes are made together with this object, so none of the pointers starts out null.
    // Copying the struct would share them, not duplicate them.
    std::shared_ptr<platform::FakeDesktopWindows> desktop = std::make_shared<platform::FakeDesktopWindows>();
    std::shared_ptr<platform::FakeProcessTable> processes = std::make_shared<platform::FakeProcessTable>();
    std::shared_ptr<platform::FakeAwakeRequest> awake = std::make_shared<platform::FakeAwakeRequest>();
    std::shared_ptr<platform::FakeIdleClock> idle = std::make_shared<platform::FakeIdleClock>();
    std::shared_ptr<platform::FakeProcessPriority> priority =
        std::make_shared<platform::FakeProcessPriority>();
    std::shared_ptr<platform::FakeGpuSchedulingQuery> gpu_scheduling =
        std::make_shared<platform::FakeGpuSchedulingQuery>();
    std::shared_ptr<platform::FakeFileReveal> file_reveal = std::make_shared<platform::FakeFileReveal>();
    // No capture opens: the application-audio commands answer what a test put here.
    Status capture_status = fail("nenhuma captura nos testes");

    // Each call returns a new bundle around the same fakes, so bundles from one object see each
    // other's effects.
    shell::PlatformServices services() {
        shell::PlatformServices services;
        services.desktop = desktop;
        services.processes = processes;
        services.awake = awake;
        services.idle = idle;
        services.priority = priority;
        services.gpu_scheduling = gpu_scheduling;
        services.file_reveal = file_reveal;
        // Captures this and reads capture_status only when called, so a test may change the answer
        // later. The object must stay in place and outlive every copy of this function.
        services.loopback_capture = [this](std::uint32_t, bool, media::StopFlag, media::AudioSinkPtr) {
            return capture_status;
        };
        return services;
    }
};

}  // namespace mv::test
