/*
 * Checks the view tree: subview order and reparenting, refused cycles, tag lookup, and how frame,
 * center, bounds, transform and anchor point relate. It also covers point conversion between
 * views, hit testing, layout passes, the window registry with a root view controller, and the JSON
 * form of a view tree. Tagged and Tags let a test build views by number and read a parent's
 * subviews back as tags, from bottom to top of the stacking order. The HitTest fixture stacks a
 * full-window back view, a front view and a child inside it, and TagAt returns the tag of whatever
 * the window's hit test finds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "ui_fixture.h"

namespace platform {
namespace {

using ViewTree = UITest;

std::shared_ptr<View> Tagged(int64_t tag, Rect frame = Rect(0, 0, 10, 10)) {
  auto v = std::make_shared<View>(frame);
  v->setTag(tag);
  return v;
}

// Subviews come back from bottom to top, so the first tag belongs to the view drawn lowest.
std::vector<int64_t> Tags(const View& parent) {
  std::vector<int64_t> tags;
  for (const auto& v : parent.subviews()) tags.push_back(v->tag());
  return tags;
}

TEST_F(ViewTree, StackingOrderFollowsAddInsertAndRemove) {
  auto root = Tagged(0);
  auto a = Tagged(1), b = Tagged(2), c = Tagged(3), d = Tagged(4);
  ASSERT_TRUE(root->addSubview(a));
  ASSERT_TRUE(root->addSubview(b));
  ASSERT_TRUE(root->insertSubview_belowSubview(c, b.get()));
  EXPECT_EQ(Tags(*root), (std::vector<int64_t>{1, 3, 2}));
  ASSERT_TRUE(root->insertSubview_aboveSubview(d, a.get()));
  EXPECT_EQ(Tags(*root), (std::vector<int64_t>{1, 4, 3, 2}));
  // Re-adding an existing subview brings it to the top.
  ASSERT_TRUE(root->addSubview(a));
  EXPECT_EQ(Tags(*root), (std::vector<int64_t>{4, 3, 2, 1}));
  // Moving a subview below one that lies above it.
  ASSERT_TRUE(root->insertSubview_belowSubview(d, a.get()));
  EXPECT_EQ(Tags(*root), (std::vector<int64_t>{3, 2, 4, 1}));
  c->removeFromSuperview();
  EXPECT_EQ(Tags(*root), (std::vector<int64_t>{2, 4, 1}));
  EXPECT_EQ(c->superview(), nullptr);
  EXPECT_EQ(a->superview(), root);
}

TEST_F(ViewTree, AddingToAnotherParentMovesTheView) {
  auto p1 = Tagged(1), p2 = Tagged(2), child = Tagged(3);
  p1->addSubview(child);
  p2->addSubview(child);
  EXPECT_TRUE(p1->subviews().empty());
  EXPECT_EQ(child->superview(), p2);
}

TEST_F(ViewTree, RefusesCyclesAndStrangersAndLosesNothing) {
  auto root = Tagged(1), child = Tagged(2), grandchild = Tagged(3), stranger = Tagged(4);
  root->addSubview(child);
  child->addSubview(grandchild);
  // Adding root under its own grandchild would make a cycle, so it is refused.
  EXPECT_FALSE(grandchild->addSubview(root));
  EXPECT_FALSE(child->addSubview(child));
  EXPECT_FALSE(root->addSubview(nullptr));
  // The sibling must be a subview of the receiver.
  EXPECT_FALSE(root->insertSubview_belowSubview(stranger, grandchild.get()));
  EXPECT_FALSE(root->insertSubview_aboveSubview(stranger, nullptr));
  EXPECT_EQ(Tags(*root), (std::vector<int64_t>{2}));
  EXPECT_EQ(Tags(*child), (std::vector<int64_t>{3}));
  EXPECT_EQ(stranger->superview(), nullptr);
}

TEST_F(ViewTree, ViewWithTagFindsSelfThenDescendantsDepthFirst) {
  auto root = Tagged(7);
  auto a = Tagged(1), b = Tagged(2), deep = Tagged(5), late = Tagged(5);
  root->addSubview(a);
  root->addSubview(b);
  a->addSubview(deep);
  b->addSubview(late);
  EXPECT_EQ(root->viewWithTag(7), root);
  // The search starts with the receiver itself and then goes depth-first: a's subtree is searched
  // before b's, so deep is found before late.
  EXPECT_EQ(root->viewWithTag(5), deep);
  EXPECT_EQ(b->viewWithTag(5), late);
  EXPECT_EQ(root->viewWithTag(99), nullptr);
}

TEST_F(ViewTree, FrameCenterAndBoundsAgree) {
  auto v = std::make_shared<View>(Rect(10, 20, 100, 50));
  // The centre is the origin plus half the size: (10 + 50, 20 + 25).
  EXPECT_EQ(v->center(), (Point{60, 45}));
  EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
  v->setCenter({0, 0});
  // A new centre moves the origin to (0 - 50, 0 - 25).
  EXPECT_EQ(v->frame(), Rect(-50, -25, 100, 50));
  // A quarter turn swaps the frame's sides around the same centre.
  v->setTransform(AffineTransform::MakeRotation(std::numbers::pi / 2));
  Rect f = v->frame();
  EXPECT_NEAR(f.size.width, 50, 1e-9);
  EXPECT_NEAR(f.size.height, 100, 1e-9);
  EXPECT_NEAR(f.midX(), 0, 1e-9);
  // The transform changes only the frame; the bounds keep their size.
  EXPECT_EQ(v->bounds().size, (Size{100, 50}));
  // Moving the anchor keeps the position and moves the frame.
  auto w = std::make_shared<View>(Rect(0, 0, 40, 40));
  w->layer().setAnchorPoint({0, 0});
  EXPECT_EQ(w->center(), (Point{20, 20}));
  // With the anchor at the top-left, the position (20, 20) stays where it is and becomes the
  // frame's origin.
  EXPECT_EQ(w->frame(), Rect(20, 20, 40, 40));
}

TEST_F(ViewTree, ConvertsPointsThroughScaledAndRotatedAncestors) {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto box = std::make_shared<View>(Rect(100, 100, 100, 100));
  auto inner = std::make_shared<View>(Rect(10, 10, 20, 20));
  root->addSubview(box);
  box->addSubview(inner);
  // Origins add up: 100 + 10 = 110.
  EXPECT_EQ(inner->convertPoint_toView({0, 0}, root.get()), (Point{110, 110}));
  box->setTransform(AffineTransform::MakeScale(2, 2));  // about the centre (150, 150)
  Point p = inner->convertPoint_toView({0, 0}, root.get());
  // Scaling by 2 about 150 moves 110 to 150 + 2 * (110 - 150) = 70.
  EXPECT_NEAR(p.x, 70, 1e-9);
  EXPECT_NEAR(p.y, 70, 1e-9);
  // Converting back inverts the scale, giving the original point again.
  Point back = inner->convertPoint_fromView(p, root.get());
  EXPECT_NEAR(back.x, 0, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
}

TEST_F(ViewTree, BoundsOriginShiftsTheContent) {
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  auto scroller = std::make_shared<View>(Rect(0, 20, 320, 460));
  auto content = std::make_shared<View>(Rect(0, 100, 10, 10));
  window->makeKeyAndVisible();
  window->addSubview(scroller);
  scroller->addSubview(content);
  Rect b = scroller->bounds();
  b.origin.y = 50;
  scroller->setBounds(b);
  // The content is at y 100 in the scroller, which is at y 20, and the bounds origin takes 50
  // away: 20 + 100 - 50 = 70.
  EXPECT_EQ(content->convertPoint_toView({0, 0}, nullptr), (Point{0, 70}));
  // (5, 75) falls in the content's shifted span of y 70..80.
  EXPECT_EQ(window->hitTest_withEvent({5, 75}, nullptr), content);
}

class HitTest : public UITest {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    // In window coordinates front spans 50..150 and child spans 60..80 on both axes.
    back = Tagged(1, Rect(0, 0, 320, 480));
    front = Tagged(2, Rect(50, 50, 100, 100));
    child = Tagged(3, Rect(10, 10, 20, 20));
    window->addSubview(back);
    window->addSubview(front);
    front->addSubview(child);
  }
  int64_t TagAt(Point p) {
    auto v = window->hitTest_withEvent(p, nullptr);
    // A miss is reported as -1.
    return v ? v->tag() : -1;
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<View> back, front, child;
};

TEST_F(HitTest, FindsTheDeepestVisibleInteractiveView) {
  EXPECT_EQ(TagAt({65, 65}), 3);
  EXPECT_EQ(TagAt({100, 100}), 2);
  EXPECT_EQ(TagAt({5, 5}), 1);
  // The far edges are outside.
  EXPECT_EQ(TagAt({150, 100}), 1);
  EXPECT_EQ(TagAt({400, 5}), -1);
}

TEST_F(HitTest, SkipsHiddenTransparentAndNonInteractiveViews) {
  struct Case {
    const char* what;
    std::function<void()> change;
    int64_t expected;
  };
  std::vector<Case> cases = {
      {"hidden child", [&] { child->setHidden(true); }, 2},
      {"transparent child", [&] { child->setAlpha(0.01); }, 2},
      {"nearly transparent child is still hit", [&] { child->setAlpha(0.02); }, 3},
      {"child not interactive", [&] { child->setUserInteractionEnabled(false); }, 2},
      // A parent that takes no touches hides its whole subtree.
      {"parent not interactive", [&] { front->setUserInteractionEnabled(false); }, 1},
  };
  for (const Case& c : cases) {
    // Calling SetUp again builds a new window and views, so each case starts without the previous
    // case's change.
    SetUp();
    c.change();
    // Alpha 0.01 is skipped but 0.02 is hit, so the cutoff lies between those two values.
    EXPECT_EQ(TagAt({65, 65}), c.expected) << c.what;
  }
}

TEST_F(HitTest, SubviewsOutsideTheirParentAreNotHit) {
  // The child is still drawn at x 170..190, but a point outside front's bounds never reaches
  // front's subviews.
  child->setFrame(Rect(120, 0, 20, 20));  // lies right of front, at x 170..190
  EXPECT_EQ(TagAt({175, 55}), 1);
}

TEST_F(HitTest, LabelsAndImageViewsTakeNoTouchesByDefault) {
  auto label = std::make_shared<Label>(Rect(200, 200, 50, 20));
  auto image = std::make_shared<ImageView>(Rect(200, 300, 50, 20));
  window->addSubview(label);
  window->addSubview(image);
  // Label and image view ignore touches by default, so the back view under them gets both points.
  EXPECT_EQ(TagAt({210, 210}), 1);
  EXPECT_EQ(TagAt({210, 310}), 1);
  image->setUserInteractionEnabled(true);
  EXPECT_EQ(window->hitTest_withEvent({210, 310}, nullptr), image);
}

class LayoutProbe : public View {
 public:
  using View::View;
  void layoutSubviews() override {
    ++layouts;
    // Makes the first subview half as wide as this view's bounds.
    if (!subviews().empty()) subviews()[0]->setFrame(Rect(0, 0, bounds().size.width / 2, 10));
  }
  int layouts = 0;
};

TEST_F(ViewTree, LayoutRunsOncePerRequestTopDown) {
  auto outer = std::make_shared<LayoutProbe>(Rect(0, 0, 100, 100));
  auto inner = std::make_shared<LayoutProbe>(Rect(0, 0, 10, 10));
  outer->addSubview(inner);
  outer->layoutIfNeeded();
  EXPECT_EQ(outer->layouts, 1);
  // The outer layout resized the inner view, which was laid out in the same pass.
  EXPECT_EQ(inner->frame().size.width, 50);
  EXPECT_EQ(inner->layouts, 1);
  // Nothing has changed, so this call runs no new layout.
  outer->layoutIfNeeded();
  EXPECT_EQ(outer->layouts, 1);
  // A new frame marks the view for layout again; the inner width then becomes 200 / 2 = 100.
  outer->setFrame(Rect(0, 0, 200, 100));
  outer->layoutIfNeeded();
  EXPECT_EQ(outer->layouts, 2);
  EXPECT_EQ(inner->frame().size.width, 100);
}

TEST_F(ViewTree, WindowsRegistryAndRootController) {
  EXPECT_EQ(Window::keyWindow(), nullptr);
  auto w1 = std::make_shared<Window>();
  // A new window is hidden and sized 320x568, and it is not listed until it is shown.
  EXPECT_TRUE(w1->isHidden());
  EXPECT_EQ(w1->bounds().size, (Size{320, 568}));
  EXPECT_TRUE(Window::windows().empty());
  w1->makeKeyAndVisible();
  auto w2 = std::make_shared<Window>(Rect(0, 0, 100, 100));
  w2->setHidden(false);
  EXPECT_EQ(Window::keyWindow(), w1);
  // The registry lists visible windows in the order they were shown.
  EXPECT_EQ(Window::windows(), (std::vector<std::shared_ptr<Window>>{w1, w2}));
  w2->makeKeyWindow();
  EXPECT_TRUE(w2->isKeyWindow());
  EXPECT_FALSE(w1->isKeyWindow());
  w2.reset();
  // Dropping the last reference to w2 also removes it from the registry and clears the key window.
  EXPECT_EQ(Window::keyWindow(), nullptr);
  EXPECT_EQ(Window::windows().size(), 1u);

  struct Screen : ViewController {
    void viewDidLoad() override {
      ++loads;
      auto label = std::make_shared<Label>();
      label->setTag(42);
      view()->addSubview(label);
    }
    int loads = 0;
  };
  auto screen = std::make_shared<Screen>();
  w1->setRootViewController(screen);
  // Setting the root controller loads its view exactly once.
  EXPECT_EQ(screen->loads, 1);
  EXPECT_EQ(screen->view()->superview(), w1);
  // The controller's view is added to the window and fills its bounds.
  EXPECT_EQ(screen->view()->frame(), w1->bounds());
  EXPECT_NE(w1->viewWithTag(42), nullptr);
  // The view's next responder is its controller, not the window.
  EXPECT_EQ(screen->view()->nextResponder(), screen);
  EXPECT_EQ(screen->view()->window(), w1);
  // Reading view() again does not load the view a second time.
  EXPECT_EQ(screen->loads, 1);
}

TEST_F(ViewTree, ViewFormCarriesClassGeometryAndContent) {
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  auto label = std::make_shared<Label>(Rect(10, 20, 30, 40));
  label->setTag(5);
  label->setText("朋友圈");
  label->setAlpha(0.5);
  auto button = Button::buttonWithType(ButtonType::kCustom);
  button->setTitle_forState("取消", kControlStateNormal);
  auto plain = std::make_shared<View>();
  plain->setHidden(true);
  window->addSubview(label);
  window->addSubview(button);
  window->addSubview(plain);

  Value form = window->toJSON();
  EXPECT_EQ(form["class"], Value("UIWindow"));
  const Array& subs = form["subviews"].asArray();
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[0]["class"], Value("UILabel"));
  EXPECT_EQ(subs[0]["tag"], Value(5));
  // frame is written as [x, y, width, height], and center as [x, y].
  EXPECT_EQ(subs[0]["frame"], Value(Array{10.0, 20.0, 30.0, 40.0}));
  EXPECT_EQ(subs[0]["center"], Value(Array{25.0, 40.0}));
  EXPECT_EQ(subs[0]["alpha"], Value(0.5));
  EXPECT_EQ(subs[0]["hidden"], Value(false));
  EXPECT_EQ(subs[0]["text"], Value("朋友圈"));
  EXPECT_EQ(subs[1]["class"], Value("UIButton"));
  EXPECT_EQ(subs[1]["title"], Value("取消"));
  // A button with no image writes a null "image".
  EXPECT_TRUE(subs[1]["image"].isNull());
  EXPECT_EQ(subs[2]["hidden"], Value(true));
  // A plain view has no "text" key at all, and an empty "subviews" array.
  EXPECT_FALSE(subs[2].asDictionary().contains("text"));
  EXPECT_TRUE(subs[2]["subviews"].asArray().empty());
  // The form is plain JSON.
  EXPECT_TRUE(WriteJSON(form).ok());
}

class RadialItemLike : public ImageView {
 public:
  using ImageView::ImageView;
  // Overriding className changes the "class" entry written in the view's JSON form.
  std::string className() const override { return "RadialMenuItem"; }
};

TEST_F(ViewTree, SubclassesReportTheirOwnClassName) {
  auto item = std::make_shared<RadialItemLike>(Rect(0, 0, 10, 10));
  EXPECT_EQ(item->toJSON()["class"], Value("RadialMenuItem"));
}

}  // namespace
}  // namespace platform
