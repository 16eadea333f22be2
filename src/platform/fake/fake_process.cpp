#include "platform/fake/fake_process.h"
