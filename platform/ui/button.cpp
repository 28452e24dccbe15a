/*
 * Keeps per-state maps of images, background images, titles and title colours, each read with a
 * fallback from the exact state to the normal state. The title and title-colour setters, and any
 * state change Control reports through stateDidChange, copy the resolved title and colour into
 * titleLabel_. Image setters leave the label alone, since it shows only text and colour.
 * addJSONMembers reports the resolved image name and title.
 */
#include "platform/ui/button.h"

namespace platform {

// The colour map starts empty, so currentTitleColor also resolves to white until a colour is set;
// the label's text is not set until stateDidChange first runs.
Button::Button(const Rect& frame) : Control(frame), titleLabel_(std::make_shared<Label>()) {
  titleLabel_->setTextColor(Color::whiteColor());
  titleLabel_->setTextAlignment(TextAlignment::kCenter);
  titleLabel_->setFont(Font::systemFontOfSize(15));
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
  auto button = std::make_shared<Button>();
  button->type_ = type;
  // Every type but kCustom gets a blue normal-state title colour (green 122/255, about 0.478).
  // stateDidChange is called here because the constructor never pushes the title or colour to the
  // label.
  if (type != ButtonType::kCustom) {
    // System buttons tint their titles blue.
    button->titleColors_[kControlStateNormal] =
        Color::colorWithRed_green_blue_alpha(0, 122.0 / 255, 1, 1);
    button->stateDidChange();
  }
  return button;
}

// Only the exact key or the normal state (0) match, else a default T, null for the pointer maps.
// Example: with normal and highlighted set, state highlighted|selected (5) gets the normal value,
// not the highlighted one.
template <typename T>
T Button::Lookup(const std::map<ControlState, T>& values, ControlState state) {
  if (auto it = values.find(state); it != values.end()) return it->second;
  if (auto it = values.find(kControlStateNormal); it != values.end()) return it->second;
  return T();
}

void Button::setImage_forState(ImagePtr image, ControlState state) {
  if (image)
    images_[state] = std::move(image);
  else
    images_.erase(state);
}

ImagePtr Button::imageForState(ControlState state) const { return Lookup(images_, state); }

void Button::setBackgroundImage_forState(ImagePtr image, ControlState state) {
  if (image)
    backgroundImages_[state] = std::move(image);
  else
    backgroundImages_.erase(state);
}

ImagePtr Button::backgroundImageForState(ControlState state) const {
  return Lookup(backgroundImages_, state);
}

void Button::setTitle_forState(std::optional<std::string> title, ControlState state) {
  if (title)
    titles_[state] = std::move(*title);
  else
    titles_.erase(state);
  stateDidChange();
}

// An empty string stored for a state is a present title and stops the fallback; only an erased
// entry falls back.
std::optional<std::string> Button::titleForState(ControlState state) const {
  if (auto it = titles_.find(state); it != titles_.end()) return it->second;
  if (auto it = titles_.find(kControlStateNormal); it != titles_.end()) return it->second;
  return std::nullopt;
}

void Button::setTitleColor_forState(ColorPtr color, ControlState state) {
  if (color)
    titleColors_[state] = std::move(color);
  else
    titleColors_.erase(state);
  stateDidChange();
}

ColorPtr Button::titleColorForState(ControlState state) const {
  ColorPtr c = Lookup(titleColors_, state);
  // Null means neither the state nor the normal state has a colour.
  return c ? c : Color::whiteColor();
}

void Button::stateDidChange() {
  titleLabel_->setText(currentTitle());
  titleLabel_->setTextColor(currentTitleColor());
}

void Button::addJSONMembers(Dictionary& out) const {
  ImagePtr shown = currentImage();
  // The background image is used only when there is no current image at all; an unnamed current
  // image still gives null.
  if (!shown) shown = currentBackgroundImage();
  out.set("image", shown && shown->name() ? Value(*shown->name()) : Value());
  auto title = currentTitle();
  out.set("title", title ? Value(*title) : Value());
}

}  // namespace platform
