#pragma once
// The process table read from a folder laid out like /proc (for tests with a fixture of it).
#include <memory>
#include <string>

#include "platform/process_table.h"

namespace mv::platform {

std::unique_ptr<ProcessTable> make_process_table_at(std::string root);

}  // namespace mv::platform
