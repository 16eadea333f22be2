#pragma once
// Doubles as the stream events and the reader's messages write them.
#include <string>

namespace mv::stream {

// The shortest decimal text that reads back to `value`, with a decimal point kept for whole values
// (60 is "60.0"); "null" for values that are not finite.
std::string shortest_double_text(double value);

}  // namespace mv::stream
