// A view whose content (its subviews) is larger than itself and is moved by
// scrolling: the content offset is the origin of its bounds. Headless, a
// "drag" is what a script's scroll does: the delegate hears the drag begin,
// the scroll, and the drag end, as it would from a finger.
#ifndef ORVIK_PLATFORM_UI_SCROLL_VIEW_H_
#define ORVIK_PLATFORM_UI_SCROLL_VIEW_H_

#include <memory>

#include "platform/ui/view.h"

namespace platform {

class ScrollView;

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& /*scrollView*/) {}
  virtual void scrollViewWillBeginDragging(ScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndDragging_willDecelerate(ScrollView& /*scrollView*/,
                                                       bool /*decelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndDecelerating(ScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& /*scrollView*/) {}
};

class ScrollView : public View {
 public:
  ScrollView() = default;
  explicit ScrollView(const Rect& frame) : View(frame) {}
  std::string className() const override { return "UIScrollView"; }

  Point contentOffset() const { return bounds().origin; }
  // Moves the content; the delegate hears scrollViewDidScroll when the
  // offset changed. Not limited to the content: code may place it anywhere.
  void setContentOffset(Point offset);
  // Headless scrolling has no frames to show: the offset jumps at once, and
  // an animated scroll then reports scrollViewDidEndScrollingAnimation.
  void setContentOffset_animated(Point offset, bool animated);
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size) { contentSize_ = size; }
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(EdgeInsets insets) { contentInset_ = insets; }

  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e) { scrollEnabled_ = e; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool s) { scrollsToTop_ = s; }
  bool isDragging() const { return dragging_; }

  // Not owned.
  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // The offsets a finger can leave the content at: from minus the top/left
  // inset to the content's size plus the bottom/right inset less the view's
  // size (never below the minimum).
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;

  // A finger drags the content to `offset` (limited to the range above) and
  // lifts without momentum: scrollViewWillBeginDragging, the scroll
  // (scrollViewDidScroll when the offset changes), then
  // scrollViewDidEndDragging:willDecelerate: with false. Returns false, with
  // no delegate call, when scrolling is disabled.
  bool dragToContentOffset(Point offset);

 protected:
  // "contentOffset" [x, y] and "contentSize" [w, h].
  void addJSONMembers(Dictionary& out) const override;

 private:
  Size contentSize_;
  EdgeInsets contentInset_;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  bool bounces_ = true;
  bool scrollEnabled_ = true;
  bool showsVertical_ = true;
  bool showsHorizontal_ = true;
  bool scrollsToTop_ = true;
  bool dragging_ = false;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_SCROLL_VIEW_H_
