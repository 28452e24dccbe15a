/*
 * Moves a scroll view's content by changing its bounds origin and tells a weakly held delegate
 * about each move. setContentOffset is the one place in this code that changes the offset and
 * sends scrollViewDidScroll. The animated and drag paths wrap it with their own delegate calls,
 * and drags are limited to the range set by the content size and insets.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>

#include "platform/runtime/run_loop.h"

namespace platform {

void ScrollView::setContentOffset(Point offset) {
  Rect b = bounds();
  // An unchanged offset returns before setBounds, so the delegate hears no scroll for it.
  if (b.origin == offset) return;
  b.origin = offset;
  setBounds(b);
  // The delegate may release the scroll view's owner.
  auto self = sharedAs<ScrollView>();
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset_animated(Point offset, bool animated) {
  // This is compared before the move, because afterwards the offset already equals the target.
  bool moves = !(contentOffset() == offset);
  setContentOffset(offset);
  if (!animated || !moves) return;
  // Held weakly so the posted task does not keep the view alive; if the view is gone when the task
  // runs, no end-of-animation call is made.
  std::weak_ptr<ScrollView> weak = sharedAs<ScrollView>();
  RunLoop::main().post([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
  });
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
  Point min = minimumContentOffset();
  Size size = bounds().size;
  // Example: content 300 high, bottom inset 20, view 200 high and top inset 10 give y from -10 to
  // 120. Content 100 high gives 100+20-200 = -80, which is raised to the minimum, -10.
  return {std::max(min.x, contentSize_.width + contentInset_.right - size.width),
          std::max(min.y, contentSize_.height + contentInset_.bottom - size.height)};
}

bool ScrollView::dragToContentOffset(Point offset) {
  if (!scrollEnabled_) return false;
  auto self = sharedAs<ScrollView>();
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // The maximum never falls below the minimum, so std::clamp always gets lo <= hi.
  Point target{std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
  // dragging_ is true only while the delegate hears the begin and the scroll; it is false again
  // before the end call.
  dragging_ = true;
  if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
  setContentOffset(target);
  dragging_ = false;
  if (auto d = delegate()) d->scrollViewDidEndDragging_willDecelerate(*this, false);
  return true;
}

void ScrollView::addJSONMembers(Dictionary& out) const {
  out.set("contentOffset", ToValue(contentOffset()));
  out.set("contentSize", ToValue(contentSize_));
}

}  // namespace platform
