/*
 * Tests reading and writing property lists in both binary and XML. A fixture holding every value
 * kind must round-trip, and hand-written XML plus binary built with MakeBinaryPlist are read.
 * Values a property list cannot hold must be refused on write with kPropertyListWriteInvalidError.
 * Faulty, truncated and randomly mutated input must fail only with kPropertyListReadCorruptError.
 */
#include "platform/foundation/property_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/platform/foundation/test_support.h"

namespace platform {
namespace {

using testing::MakeBinaryPlist;
using testing::StrictlyEqual;

// Keeps only the low 8 bits of each int, so tests can spell raw bytes as small integer lists.
Data Bytes(std::initializer_list<int> b) {
  Data d;
  for (int x : b) d.push_back(static_cast<uint8_t>(x));
  return d;
}

// Everything a property list holds, with keys deliberately out of sorted order.
Value RichValue(bool wholeSecondDates) {
  // 4102444800 and -2208988800 are the 2100 and 1900 midnights the XML test searches for, and
  // 978307200 is the reference date itself.
  Array dates{Value(Date{4102444800.0}), Value(Date{-2208988800.0}), Value(Date{978307200.0})};
  if (!wholeSecondDates) {
    dates.emplace_back(Date{946684799.5});           // before 2001, with a fraction
    dates.emplace_back(Date{1714979289.123456789});  // finer than a microsecond
    // Around the reference date, where the sign of the fraction matters.
    for (double s : {-0.25, 0.25, -100.0, -99.75}) dates.emplace_back(Date::FromReferenceDate(s));
  }
  return Value(Dictionary{
      {"zulu", "not sorted"},
      {"text", "你好，世界 🌏 <&> \"quoted\""},
      {"empty", ""},
      {"int", 42},
      {"neg", -42},
      {"min", std::numeric_limits<int64_t>::min()},
      {"max", std::numeric_limits<int64_t>::max()},
      {"real", 3.25},
      {"third", 1.0 / 3.0},
      {"whole real", 2.0},
      {"yes", true},
      {"no", false},
      {"data", Bytes({0, 1, 2, 255})},
      {"no data", Data()},
      {"dates", Value(std::move(dates))},
      {"nested", Dictionary{{"list", Array{1, "two", Array{3.5, Dictionary{{"deep", true}}}}},
                            {"b", 1},
                            {"a", 2},
                            {"empty list", Array()},
                            {"empty map", Dictionary()}}},
  });
}

TEST(PropertyListTest, BinaryRoundTripKeepsTypesOrderAndExactDates) {
  Value v = RichValue(false);
  v.asDictionary().set("uid", Value(ArchiveRef{7}));
  auto bytes = WritePropertyList(v, PropertyListFormat::kBinary);
  ASSERT_TRUE(bytes.ok()) << bytes.error().localizedDescription();
  // Binary output starts with the bplist00 magic.
  EXPECT_EQ(StringFromData(*bytes).substr(0, 8), "bplist00");
  // Starts at the other format, so the check below proves that ReadPropertyList fills it in.
  PropertyListFormat format = PropertyListFormat::kXML;
  auto back = ReadPropertyList(*bytes, &format);
  ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
  EXPECT_EQ(format, PropertyListFormat::kBinary);
  EXPECT_TRUE(StrictlyEqual(*back, v));
}

TEST(PropertyListTest, XMLRoundTripKeepsTypesAndOrder) {
  // Only whole-second dates here, because XML dates drop fractions.
  Value v = RichValue(true);
  v.asDictionary().set("uid", Value(ArchiveRef{7}));  // written in the CF$UID form
  auto bytes = WritePropertyList(v, PropertyListFormat::kXML);
  ASSERT_TRUE(bytes.ok()) << bytes.error().localizedDescription();
  const std::string xml = StringFromData(*bytes);
  EXPECT_NE(xml.find("<key>zulu</key>"), std::string::npos);
  EXPECT_NE(xml.find("<date>2100-01-01T00:00:00Z</date>"), std::string::npos);
  EXPECT_NE(xml.find("<date>1900-01-01T00:00:00Z</date>"), std::string::npos);
  PropertyListFormat format = PropertyListFormat::kBinary;
  auto back = ReadPropertyList(*bytes, &format);
  ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
  EXPECT_EQ(format, PropertyListFormat::kXML);
  EXPECT_TRUE(StrictlyEqual(*back, v));
}

TEST(PropertyListTest, XMLDatesKeepWholeSecondsRoundedDown) {
  const Value v(Array{Value(Date{946684799.75}), Value(Date{1714979289.5})});
  auto bytes = WritePropertyList(v, PropertyListFormat::kXML);
  ASSERT_TRUE(bytes.ok());
  auto back = ReadPropertyList(*bytes);
  ASSERT_TRUE(back.ok());
  // 946684799.75 reads back as 946684799 and 1714979289.5 as 1714979289, so the fraction is
  // dropped, not rounded to the nearest second.
  EXPECT_EQ(back->asArray()[0].asDate().secondsSince1970, 946684799.0);
  EXPECT_EQ(back->asArray()[1].asDate().secondsSince1970, 1714979289.0);
}

TEST(PropertyListTest, ReadsHandWrittenXML) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.example.orvik</string>
  <key>Count</key><integer>-7</integer>
  <key>Ratio</key><real>0.5</real>
  <key>Schemes</key><array><string>wx123</string><string>tencent456</string></array>
  <key>On</key><true/>
  <key>Blob</key><data>AAEC/w==</data>
  <key>When</key><date>2001-01-01T00:00:10Z</date>
</dict></plist>)";
  auto v = ReadPropertyList(Data(xml.begin(), xml.end()));
  ASSERT_TRUE(v.ok()) << v.error().localizedDescription();
  // 00:00:10 on the reference date equals FromReferenceDate(10).
  EXPECT_TRUE(StrictlyEqual(*v, Value(Dictionary{{"CFBundleIdentifier", "com.example.orvik"},
                                                 {"Count", -7},
                                                 {"Ratio", 0.5},
                                                 {"Schemes", Array{"wx123", "tencent456"}},
                                                 {"On", true},
                                                 {"Blob", Bytes({0, 1, 2, 255})},
                                                 {"When", Date::FromReferenceDate(10)}})));
}

TEST(PropertyListTest, UnsignedBeyondInt64BecomesReal) {
  // A 16-byte integer, as writers use for unsigned values of 2^63 and above.
  Data big = Bytes({0x14});
  big.insert(big.end(), 8, 0);
  for (int b : {0x80, 0, 0, 0, 0, 0, 0, 5}) big.push_back(static_cast<uint8_t>(b));
  auto v = ReadPropertyList(MakeBinaryPlist(
      {Bytes({0xA2, 1, 2}), big, Bytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB})}));
  ASSERT_TRUE(v.ok()) << v.error().localizedDescription();
  ASSERT_TRUE(v->asArray()[0].isReal());
  // 9223372036854775813 is 2^63 + 5, six past the int64 maximum of 2^63 - 1, so it cannot stay an
  // integer.
  EXPECT_EQ(v->asArray()[0].asReal(), 9223372036854775813.0);
  // The second element fits in int64 and stays an integer.
  EXPECT_TRUE(StrictlyEqual(v->asArray()[1], Value(-5)));
}

TEST(PropertyListTest, WriteRefusesWhatAPropertyListCannotHold) {
  struct Case {
    const char* name;
    Value value;
  };
  // Giving an explicit length keeps the embedded NUL, where a plain literal would end the string.
  const std::string nul("a\0b", 3);
  Dictionary badKey;
  badKey.set(nul, 1);
  Value deep = Array();
  // 600 passes leave 601 nested arrays.
  for (int i = 0; i < 600; ++i) deep = Value(Array{std::move(deep)});
  const Case cases[] = {
      {"null root", Value()},
      {"null inside", Array{1, Value()}},
      {"string with NUL", Value(nul)},
      {"key with NUL", Value(badKey)},
      {"invalid UTF-8", Value(std::string("\xC3\x28"))},
      {"infinite date", Value(Date{std::numeric_limits<double>::infinity()})},
      {"too deep", deep},
  };
  // Each value must be refused in both formats with the same error code.
  for (const auto& c : cases) {
    for (auto format : {PropertyListFormat::kBinary, PropertyListFormat::kXML}) {
      auto r = WritePropertyList(c.value, format);
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_TRUE(r.error().is(kCocoaErrorDomain, kPropertyListWriteInvalidError)) << c.name;
    }
  }
  auto far = WritePropertyList(Value(Date{1e15}), PropertyListFormat::kXML);
  EXPECT_FALSE(far.ok()) << "year beyond 9999 has no XML form";
  // Binary stores a date as a floating-point count of seconds, so the same far date writes without
  // a calendar form.
  EXPECT_TRUE(WritePropertyList(Value(Date{1e15}), PropertyListFormat::kBinary).ok());
}

// Asserts that a read fails with kPropertyListReadCorruptError, and prints the domain and code
// when a different error comes back.
void ExpectCorrupt(const Data& bytes, const std::string& label) {
  auto r = ReadPropertyList(bytes);
  ASSERT_FALSE(r.ok()) << label;
  EXPECT_TRUE(r.error().is(kCocoaErrorDomain, kPropertyListReadCorruptError))
      << label << ": " << r.error().domain() << " " << r.error().code();
}

TEST(PropertyListTest, HandMadeFaultsAreErrors) {
  // Arrays nested 100000 deep in a few hundred kilobytes: libplist alone would
  // exhaust the stack.
  std::vector<Data> deep;
  // Object i is a one-element array referring to object i + 1, and the object pushed after the
  // loop ends the chain 100000 levels down.
  for (uint32_t i = 0; i < 100000; ++i) {
    const uint32_t next = i + 1;  // a one-element array holding the next, 4-byte refs
    deep.push_back(Bytes({0xA1, static_cast<int>(next >> 24), static_cast<int>(next >> 16 & 0xFF),
                          static_cast<int>(next >> 8 & 0xFF), static_cast<int>(next & 0xFF)}));
  }
  deep.push_back(Bytes({0x08}));
  // Ten levels of arrays each referring ten times to the next: 150 bytes that
  // expand to 10^10 nodes.
  std::vector<Data> laughs;
  // Array i holds ten references to object i + 1, so object 0 fans out through ten levels to the
  // object pushed after the loop.
  for (int i = 0; i < 10; ++i) {
    Data a = Bytes({0xAA});
    a.insert(a.end(), 10, static_cast<uint8_t>(i + 1));
    laughs.push_back(a);
  }
  laughs.push_back(Bytes({0x09}));

  // Covers input that is not a property list, broken offsets and counts, graph shapes that loop or
  // blow up, and XML faults. Each must come back as a corrupt-read error.
  const std::pair<const char*, Data> cases[] = {
      {"empty", Data()},
      {"text", DataFromString("hello")},
      {"other binary version", DataFromString("bplist15 and more bytes than a trailer needs....")},
      {"trailer only", MakeBinaryPlist({}, 0)},
      {"cycle", MakeBinaryPlist({Bytes({0xA1, 1}), Bytes({0xA1, 0})})},
      {"self reference", MakeBinaryPlist({Bytes({0xA1, 0})})},
      {"reference out of range", MakeBinaryPlist({Bytes({0xA1, 9})})},
      {"top out of range", MakeBinaryPlist({Bytes({0x08})}, 3)},
      {"count past the end", MakeBinaryPlist({Bytes({0xAF, 0x13, 0, 0, 1, 0, 0, 0, 0, 0})})},
      {"dictionary key count past the end", MakeBinaryPlist({Bytes({0xD3, 1, 1})})},
      {"string length past the end", MakeBinaryPlist({Bytes({0x5F, 0x10, 0xFF, 'a'})})},
      {"deep nesting", MakeBinaryPlist(deep, 0, 4)},
      {"exponential sharing", MakeBinaryPlist(laughs)},
      {"non-string key", MakeBinaryPlist({Bytes({0xD1, 1, 1}), Bytes({0x10, 1})})},
      {"bad XML", DataFromString("<plist><dict><key>a</key></plist>")},
      {"XML deep nesting",
       [] {
         // 100000 nested array tags, the XML counterpart of the binary chain above.
         std::string s = "<plist>";
         for (int i = 0; i < 100000; ++i) s += "<array>";
         for (int i = 0; i < 100000; ++i) s += "</array>";
         return DataFromString(s + "</plist>");
       }()},
  };
  for (const auto& [label, bytes] : cases) ExpectCorrupt(bytes, label);
}

// Every strict prefix of a valid document must fail cleanly, and random byte overwrites must
// either read or fail with the corrupt-read code.
TEST(PropertyListTest, TruncatedAndMutatedInputNeverCrashes) {
  Value v = RichValue(false);
  v.asDictionary().set("uid", Value(ArchiveRef{3}));
  for (auto format : {PropertyListFormat::kBinary, PropertyListFormat::kXML}) {
    // The binary run uses v with its UID, and the XML run uses the whole-second fixture.
    const Data good =
        *WritePropertyList(format == PropertyListFormat::kXML ? RichValue(true) : v, format);
    for (size_t n = 0; n < good.size(); ++n) {
      // n runs over every strict prefix, from empty up to one byte short.
      Data cut(good.begin(), good.begin() + static_cast<long>(n));
      // The n + 2 >= size check below allows a successful read only when the last one or two bytes
      // are missing.
      auto r = ReadPropertyList(cut);
      // A prefix of XML can only parse if the cut falls in trailing whitespace.
      if (r.ok())
        EXPECT_GE(n + 2, good.size()) << "prefix of " << n << " bytes read";
      else
        EXPECT_TRUE(r.error().is(kCocoaErrorDomain, kPropertyListReadCorruptError));
    }
    // The fixed seed keeps the 3000 mutated copies the same on every run.
    std::mt19937 rng(1234);
    for (int i = 0; i < 3000; ++i) {
      Data m = good;
      // Each copy gets one to four byte overwrites. A mutation may still read as valid, so only
      // failures are checked for their code.
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < flips; ++k) m[rng() % m.size()] = static_cast<uint8_t>(rng());
      auto r = ReadPropertyList(m);
      if (!r.ok()) {
        EXPECT_TRUE(r.error().is(kCocoaErrorDomain, kPropertyListReadCorruptError));
      }
    }
  }
}

}  // namespace
}  // namespace platform
