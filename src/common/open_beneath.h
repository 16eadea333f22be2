#pragma once
// Opening a file inside a folder so that no path component, a symbolic link included, leads outside it.
#include "common/unique_fd.h"

namespace mv {

// `relative` under the folder open at `dir_fd`, with open(2) `flags`. Links are followed only while they
// stay beneath the folder; where the kernel cannot promise that, no link is followed at all.
UniqueFd open_beneath(int dir_fd, const char* relative, int flags);

}  // namespace mv
