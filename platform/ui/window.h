// Windows: the roots of the view trees on screen. The process keeps a list
// of the windows that were shown and which of them is the key window, so
// that the command line's `show` and the touch simulation find the screen.
// Main thread only.
#ifndef ORVIK_PLATFORM_UI_WINDOW_H_
#define ORVIK_PLATFORM_UI_WINDOW_H_

#include <memory>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace platform {

class Window : public View {
 public:
  // A hidden window as large as the device's screen.
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  std::string className() const override { return "UIWindow"; }
  std::shared_ptr<Window> window() const override;

  // Shows the window and makes it the key window.
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  // Showing a window puts it in the list of windows.
  void setHidden(bool hidden) override;

  // Owned. Setting it puts the controller's view (loaded on demand) into the
  // window, filling its bounds, in place of the previous one's.
  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<ViewController> controller);

  // The key window; null when there is none (or it has gone away).
  static std::shared_ptr<Window> keyWindow();
  // The windows that have been shown and still exist, in the order they
  // were first shown.
  static std::vector<std::shared_ptr<Window>> windows();

 private:
  void registerWindow();
  std::shared_ptr<ViewController> root_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_WINDOW_H_
