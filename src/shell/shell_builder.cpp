/*
 * Starts the builder from the process information and fills its facility list in the fixed order.
 */
#include "shell/shell_builder.h"

namespace mv::shell {

ShellBuilder assemble_shell(platform::ProcessInfo process) {
    ShellBuilder builder{std::move(process), {}, {}};
    for (const Facility f : kFacilityOrder)
        builder.facilities.push_back(f);
    return builder;
}

}  // namespace mv::shell
