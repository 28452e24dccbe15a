// A button: images, background images, titles and title colours per control
// state, shown according to the current state.
#ifndef ORVIK_PLATFORM_UI_BUTTON_H_
#define ORVIK_PLATFORM_UI_BUTTON_H_

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"

namespace platform {

enum class ButtonType : int64_t {
  kCustom = 0,
  kSystem = 1,
  kDetailDisclosure = 2,
  kInfoLight = 3,
  kInfoDark = 4,
  kContactAdd = 5
};

class Button : public Control {
 public:
  Button() : Button(Rect()) {}
  explicit Button(const Rect& frame);
  // A button of the type with a zero frame.
  static std::shared_ptr<Button> buttonWithType(ButtonType type);
  std::string className() const override { return "UIButton"; }
  ButtonType buttonType() const { return type_; }

  // Setting a value for a state replaces it; null (or absent) clears it. A
  // state without its own value shows the normal state's.
  void setImage_forState(ImagePtr image, ControlState state);
  ImagePtr imageForState(ControlState state) const;
  void setBackgroundImage_forState(ImagePtr image, ControlState state);
  ImagePtr backgroundImageForState(ControlState state) const;
  void setTitle_forState(std::optional<std::string> title, ControlState state);
  std::optional<std::string> titleForState(ControlState state) const;
  void setTitleColor_forState(ColorPtr color, ControlState state);
  // White by default for the normal state, as a custom button's title is.
  ColorPtr titleColorForState(ControlState state) const;

  ImagePtr currentImage() const { return imageForState(state()); }
  ImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }
  std::optional<std::string> currentTitle() const { return titleForState(state()); }
  ColorPtr currentTitleColor() const { return titleColorForState(state()); }

  // The label showing the current title; set its font here. Not a subview of
  // the button in this tree (the view form shows the title as "title").
  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

 protected:
  void stateDidChange() override;
  // "image": the current image's name, else the current background image's
  // (null when neither has a name); "title": the current title.
  void addJSONMembers(Dictionary& out) const override;

 private:
  template <typename T>
  static T Lookup(const std::map<ControlState, T>& values, ControlState state);

  ButtonType type_ = ButtonType::kCustom;
  std::map<ControlState, ImagePtr> images_, backgroundImages_;
  std::map<ControlState, std::string> titles_;
  std::map<ControlState, ColorPtr> titleColors_;
  std::shared_ptr<Label> titleLabel_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_BUTTON_H_
