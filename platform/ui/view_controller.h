// A screen: owns a view that it builds on first use (loadView, then
// viewDidLoad) and takes touches its view passes up.
#ifndef ORVIK_PLATFORM_UI_VIEW_CONTROLLER_H_
#define ORVIK_PLATFORM_UI_VIEW_CONTROLLER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/responder.h"
#include "platform/ui/view.h"

namespace platform {

enum class StatusBarStyle : int64_t { kDefault = 0, kLightContent = 1 };

class ViewController : public Responder {
 public:
  ViewController() = default;
  ~ViewController() override;

  virtual std::string className() const { return "UIViewController"; }

  // The controller's view, loaded on first call. Must be called on an object
  // held by a shared_ptr (the view refers back to its controller).
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> view);

  // Makes the view: by default a plain view as large as the device's screen
  // (320 x 568 without a device).
  virtual void loadView();
  // Called once, after the view is loaded.
  virtual void viewDidLoad() {}
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::kDefault; }

  std::shared_ptr<Responder> nextResponder() const override;

 private:
  std::shared_ptr<View> view_;
  bool loading_ = false;
};

// The bounds of the device's main screen, in points: (0, 0, width, height).
Rect MainScreenBounds();

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_VIEW_CONTROLLER_H_
