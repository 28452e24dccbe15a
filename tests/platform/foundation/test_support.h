// Helpers shared by the foundation tests.
#ifndef ORVIK_TESTS_PLATFORM_FOUNDATION_TEST_SUPPORT_H_
#define ORVIK_TESTS_PLATFORM_FOUNDATION_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform::testing {

// Value's operator== treats 1, 1.0 and true as equal and ignores dictionary
// order, as the platform's objects do; codecs must keep both, so their tests
// compare with this instead.
inline ::testing::AssertionResult StrictlyEqual(const Value& a, const Value& b,
                                                const std::string& path = "root") {
  if (a.type() != b.type())
    return ::testing::AssertionFailure()
           << path << ": " << Value::TypeName(a.type()) << " " << a.debugString() << " vs "
           << Value::TypeName(b.type()) << " " << b.debugString();
  if (a.isArray()) {
    if (a.asArray().size() != b.asArray().size())
      return ::testing::AssertionFailure() << path << ": array sizes differ";
    for (size_t i = 0; i < a.asArray().size(); ++i) {
      auto r = StrictlyEqual(a.asArray()[i], b.asArray()[i], path + "[" + std::to_string(i) + "]");
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (a.isDictionary()) {
    if (a.asDictionary().keys() != b.asDictionary().keys())
      return ::testing::AssertionFailure()
             << path << ": keys or their order differ: " << a.debugString() << " vs "
             << b.debugString();
    for (const auto& [k, v] : a.asDictionary()) {
      auto r = StrictlyEqual(v, b[k], path + "." + k);
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (a.isReal()) {
    const double x = a.asReal(), y = b.asReal();
    if (std::memcmp(&x, &y, sizeof x) == 0) return ::testing::AssertionSuccess();
  }
  if (!(a == b))
    return ::testing::AssertionFailure()
           << path << ": " << a.debugString() << " vs " << b.debugString();
  return ::testing::AssertionSuccess();
}

// Assembles a binary property list from encoded objects (marker and payload,
// references already encoded with `refSize` bytes), for hand-made faults.
inline Data MakeBinaryPlist(const std::vector<Data>& objects, uint64_t top = 0, int refSize = 1) {
  Data out = DataFromString("bplist00");
  std::vector<uint64_t> offsets;
  for (const Data& o : objects) {
    offsets.push_back(out.size());
    out.insert(out.end(), o.begin(), o.end());
  }
  const uint64_t table = out.size();
  const int offsetSize = table < 256 ? 1 : table < 65536 ? 2 : 4;
  for (uint64_t off : offsets)
    for (int i = offsetSize - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(off >> (8 * i)));
  out.insert(out.end(), 6, 0);
  out.push_back(static_cast<uint8_t>(offsetSize));
  out.push_back(static_cast<uint8_t>(refSize));
  for (uint64_t v : {uint64_t{objects.size()}, top, table})
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

}  // namespace platform::testing

#endif  // ORVIK_TESTS_PLATFORM_FOUNDATION_TEST_SUPPORT_H_
