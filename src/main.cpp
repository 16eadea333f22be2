// Process entry: names the main thread, gives it an alternate signal stack so that even a stack overflow
// is reported, captures what the process knows about itself, and hands over to the shell.
#include <memory>

#include "platform/fatal_signals.h"
#include "platform/linux/process.h"
#include "platform/thread.h"
#include "shell/run.h"

int main(int argc, char** argv) {
    mv::platform::set_current_thread_name("main");
    mv::platform::install_alternate_signal_stack();
    mv::platform::ProcessInfo process;
    // Read before anything can rename the executable: the link follows a rename.
    process.executable = mv::platform::read_executable_path();
    process.image = std::make_shared<const mv::UniqueFd>(mv::platform::open_running_image());
    process.args.assign(argv, argv + argc);
    mv::platform::LinuxProcessLauncher launcher;
    mv::shell::run(std::move(process), launcher);
}
