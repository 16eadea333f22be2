#pragma once
// Keeping the system and the display awake.
#include <memory>

namespace mv::platform {

class AwakeRequest {
  public:
    virtual ~AwakeRequest() = default;
    // true: keep the system and the display from sleeping; false: let them sleep again. Repeating a call
    // changes nothing; failures are not reported. The request ends with the program at the latest.
    virtual void set_keep_awake(bool on) = 0;
};

std::unique_ptr<AwakeRequest> make_awake_request();

}  // namespace mv::platform
