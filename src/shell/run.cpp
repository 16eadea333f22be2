#include "shell/run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "common/private_folder.h"
#include "common/version.h"
#include "log/app_folders.h"
#include "log/app_log.h"
#include "manifest/app_context.h"
#include "manifest/embedded_assets.h"
#include "platform/thread.h"
#include "selfupdate/startup_rollback.h"
#include "shell/desktop_app.h"
#include "shell/instance_claim.h"
#include "shell/local_settings.h"
#include "shell/panic_hook.h"
#include "shell/shell_builder.h"

namespace mv::shell {

namespace {

// Builds the context on a thread of its own with a large stack; a panic there ends the program.
manifest::AppContext build_context_on_startup_thread() {
    std::optional<manifest::AppContext> context;
    const Status started = platform::run_on_thread_and_wait(kContextStackBytes, "mv-context", [&context] {
        try {
            context = manifest::build_app_context(manifest::embedded_asset_source());
        } catch (const PanicUnwind&) {
        } catch (const std::exception& e) {
            report_panic(PanicInfo{"unknown", 0, 0, e.what()});
        } catch (...) {
            report_panic(PanicInfo{"unknown", 0, 0, std::nullopt});
        }
    });
    if (!started) panic("unable to create thread with 8MiB stack");
    if (!context) {
        std::fprintf(stderr, "the generated application context panicked during creation\n");
        std::exit(kExitContextPanicked);
    }
    return std::move(*context);
}

}  // namespace

void run(platform::ProcessInfo process, platform::ProcessLauncher& launcher) {
    install_panic_hook();
    // The product folder holds the user's logs, settings and browser profile: no other account reads it,
    // also when an earlier version made it open to all.
    static_cast<void>(create_private_folders(product_dir()));
    append_log_line("info", "app", std::string("início da versão ") + APP_VERSION);
    selfupdate::wait_after_update_swap(process.args);
    // Decided before anything writes the update state: a second start still counts itself below, but the
    // running instance already knows it is the one. After the wait, so that a build restarted by an update
    // does not hand over to the process it replaces.
    InstanceDecision instance = decide_single_instance(process);
    selfupdate::remove_old_executable(process.executable);
    if (selfupdate::rollback_on_failed_starts(process.executable, launcher) ==
        selfupdate::StartOutcome::ExitAfterRollback) {
        std::exit(0);
    }
    if (instance.handed_over) std::exit(0);
    if (!instance.refused.empty()) {
        std::fprintf(stderr, "mirevalta: %s\n", instance.refused.c_str());
        std::exit(1);
    }
    selfupdate::remove_swap_leftovers(process.executable);
    remove_local_settings_leftovers();
    ShellBuilder builder = assemble_shell(std::move(process));
    builder.instance = std::move(instance);
    manifest::AppContext context = build_context_on_startup_thread();
    run_desktop_app(std::move(builder), std::move(context));
}

}  // namespace mv::shell
