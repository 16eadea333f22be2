#pragma once
// A test X client that fills the display's root window with one colour, so a capture of the screen has a
// known picture. Apart from the tests themselves: Xlib's macros clash with gtest's names.
#include <memory>

namespace mv::test {

class SolidRoot {
  public:
    // `rgb` as 0xRRGGBB, on the display named by DISPLAY (a 24-bit TrueColor screen takes it as the pixel).
    explicit SolidRoot(unsigned long rgb);
    ~SolidRoot();
    SolidRoot(const SolidRoot&) = delete;
    SolidRoot& operator=(const SolidRoot&) = delete;

    bool ok() const { return connection_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    void* connection_ = nullptr;  // the Display, kept open while the test runs
    int width_ = 0, height_ = 0;
};

}  // namespace mv::test
