/*
 * Checks that a NotificationCenter delivers each post to observers of that name, in the order they
 * were added, and only to sender-bound observers when the post comes from that sender. Observers
 * record "who:name" strings in one shared vector, so a single equality check covers both who was
 * called and in what order. The tests also cover observers added or removed during a post,
 * re-entrant posting, and ScopedObserver removing its registration on destruction, move and reset.
 */
#include "platform/runtime/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

class NotificationCenterTest : public ::testing::Test {
 protected:
  // The observer captures this, so it must not be called after the fixture is gone.
  NotificationCenter::Observer record(std::string who) {
    return [this, who](const Notification& n) { calls.push_back(who + ":" + n.name); };
  }
  NotificationCenter center;
  std::vector<std::string> calls;
};

// A post with no sender reaches only the observers registered without one, so the third post skips
// "fromSender".
TEST_F(NotificationCenterTest, DeliversInAddOrderToMatchingNameAndSender) {
  int sender = 0, otherSender = 0;
  center.addObserver("didBecomeActive", record("any"));
  center.addObserver("didBecomeActive", record("fromSender"), &sender);
  center.addObserver("willResign", record("otherName"));
  center.addObserver("didBecomeActive", record("any2"));

  center.post("didBecomeActive", &sender);
  center.post("didBecomeActive", &otherSender);
  center.post("didBecomeActive");
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "any:didBecomeActive", "fromSender:didBecomeActive", "any2:didBecomeActive",
                       "any:didBecomeActive", "any2:didBecomeActive",
                       "any:didBecomeActive", "any2:didBecomeActive"}));
}

TEST_F(NotificationCenterTest, PassesSenderAndUserInfo) {
  int sender = 0;
  Notification seen;
  center.addObserver("n", [&](const Notification& n) { seen = n; });
  center.post("n", &sender, Dictionary{{"badge", 3}});
  EXPECT_EQ(seen.object, &sender);
  EXPECT_EQ(seen.userInfo.get("badge"), Value(3));
}

// During the first post, "first" removes "second" before its turn, so "second" is skipped; the
// observer it adds is not called until the next post. "removes itself" then posts "nested" from
// inside the callback, and that delivery finishes before the outer post returns.
TEST_F(NotificationCenterTest, ChangesDuringAPost) {
  NotificationCenter::Token second = 0, self = 0;
  center.addObserver("n", [&](const Notification&) {
    calls.push_back("first");
    center.removeObserver(second);  // its owner goes away: not called any more
    center.addObserver("n", record("added during post"));
  });
  second = center.addObserver("n", record("second"));
  self = center.addObserver("n", [&](const Notification&) {
    calls.push_back("removes itself");
    center.removeObserver(self);
    center.post("nested");  // re-entrant posting is fine
  });
  center.addObserver("nested", record("nested"));

  center.post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "removes itself", "nested:nested"}));
  calls.clear();
  center.removeObserver(second);  // already gone: ignored
  center.removeObserver(12345);   // unknown: ignored
  center.post("n");
  // By the second post, "removes itself" is gone and the observer added during the first post now
  // runs.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added during post:n"}));
}

// Only two calls are expected: one before the move and one after it; the post once outer has gone
// reaches nobody.
TEST_F(NotificationCenterTest, ScopedObserverRemovesOnDestructionAndMove) {
  {
    ScopedObserver outer;
    {
      ScopedObserver inner(center, center.addObserver("n", record("scoped")));
      center.post("n");
      outer = std::move(inner);
    }
    center.post("n");  // moved out of the inner scope: still observing
  }
  center.post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"scoped:n", "scoped:n"}));

  ScopedObserver reset(center, center.addObserver("n", record("reset")));
  reset.reset();
  center.post("n");
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(NotificationCenterTest, RemoveAllAndEmptyObservers) {
  // A null observer is not registered and gets token 0.
  EXPECT_EQ(center.addObserver("n", nullptr), 0u);
  center.addObserver("n", record("a"));
  center.addObserver("m", record("b"));
  center.removeAll();
  center.post("n");
  center.post("m");
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace platform
