/*
 * Windows are kept in a per-app-process registry of weak pointers, filled when a window is shown
 * or made key, which also holds the key window weakly. Registering prunes dead entries and skips a
 * window already listed, so the list keeps first-shown order. The static accessors lock those
 * pointers and return only windows still alive.
 */
#include "platform/ui/window.h"

#include <algorithm>


#include "platform/device/app_context.h"
namespace platform {

namespace {

struct Registry {
  std::vector<std::weak_ptr<Window>> windows;
  std::weak_ptr<Window> key;
};

// The app process's windows. Main thread only.
std::shared_ptr<Registry> Windows() { return AppContext::Current()->get<Registry>(); }

}  // namespace

Window::Window() : Window(MainScreenBounds()) {}

// Calling View's version directly keeps a new hidden window out of the registry.
Window::Window(const Rect& frame) : View(frame) { View::setHidden(true); }

Window::~Window() = default;

std::shared_ptr<Window> Window::window() const {
  return std::const_pointer_cast<Window>(sharedAs<Window>());
}

void Window::registerWindow() {
  auto self = sharedAs<Window>();
  // A window with no shared owner cannot be held weakly, so it is not listed.
  if (!self) return;
  auto& list = Windows()->windows;
  std::erase_if(list, [](const std::weak_ptr<Window>& w) { return w.expired(); });
  for (const auto& w : list)
    if (w.lock() == self) return;
  list.push_back(self);
}

void Window::setHidden(bool hidden) {
  View::setHidden(hidden);
  if (!hidden) registerWindow();
}

void Window::makeKeyWindow() {
  registerWindow();
  Windows()->key = sharedAs<Window>();
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

bool Window::isKeyWindow() const { return Windows()->key.lock().get() == this; }

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;
  // Checking isViewLoaded first avoids loading the outgoing controller's view just to remove it.
  if (root_ && root_->isViewLoaded()) {
    auto old = root_->view();
    // The old view is removed only if it is still this window's subview.
    if (old->superview().get() == this) old->removeFromSuperview();
  }
  root_ = std::move(controller);
  if (!root_) return;
  auto view = root_->view();
  if (!view) return;
  view->setFrame(bounds());
  addSubview(view);
}

std::shared_ptr<Window> Window::keyWindow() { return Windows()->key.lock(); }

std::vector<std::shared_ptr<Window>> Window::windows() {
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& w : Windows()->windows)
    if (auto window = w.lock()) out.push_back(window);
  return out;
}

}  // namespace platform
