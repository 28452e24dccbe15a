// A device with a manual clock for every UI test, and a clean interface
// state (no windows, alerts or pending animations) before and after.
#ifndef ORVIK_TESTS_PLATFORM_UI_UI_FIXTURE_H_
#define ORVIK_TESTS_PLATFORM_UI_UI_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/device/test_device.h"
#include "platform/ui/ui_state.h"

namespace platform {

class UITest : public ::testing::Test {
 protected:
  // The device's windows, alerts and animations go with it.
  TestDevice td;
};

}  // namespace platform

#endif  // ORVIK_TESTS_PLATFORM_UI_UI_FIXTURE_H_
