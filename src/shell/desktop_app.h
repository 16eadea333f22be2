#pragma once
// Builds the application from the assembled shell and the built-in context and runs its event loop.
#include "manifest/app_context.h"
#include "shell/shell_builder.h"

namespace mv::shell {

[[noreturn]] void run_desktop_app(ShellBuilder builder, manifest::AppContext context);

}  // namespace mv::shell
