#pragma once
// A window of the shell's tests that does nothing and answers as a plain shown window would; a test's own
// window overrides what it watches. And a host of windows the test made, which makes none.
#include <string>

#include "platform/web_window.h"

namespace mv::test {

class QuietWebWindow : public platform::WebWindow {
  public:
    explicit QuietWebWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    void show() override {}
    void hide() override {}
    void minimize() override {}
    void unminimize() override {}
    void focus() override {}
    void toggle_maximize() override {}
    void close() override {}
    void set_size(int, int) override {}
    void set_min_size(std::optional<platform::WindowSize>) override {}
    void set_always_on_top(bool) override {}
    void set_title(const std::string&) override {}
    void set_resizable(bool) override {}
    void set_zoom(double) override {}
    void start_dragging() override {}
    bool is_visible() const override { return true; }
    bool is_maximized() const override { return false; }
    bool is_minimized() const override { return false; }
    bool is_focused() const override { return true; }
    std::string title() const override { return {}; }
    platform::WindowSize inner_size() const override { return {}; }
    platform::WindowSize outer_size() const override { return {}; }
    double scale_factor() const override { return 1.0; }
    void evaluate_script(const std::string&) override {}

  private:
    std::string label_;
};

class FixedWebHost : public platform::WebHost {
  public:
    Status serve_app_scheme(platform::SchemeHandler) override { return {}; }
    Result<platform::WebWindow*> create_window(const platform::WebWindowOptions&,
                                               platform::WebWindowEvents) override {
        return fail("not here");
    }
};

}  // namespace mv::test
