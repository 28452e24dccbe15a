// A small archivable class of our own for the keyed-archive tests. It uses
// every kind of KeyedEncoder call, so archives of it exercise inline scalars,
// inline bytes, references to standard objects and nested objects.
#ifndef ORVIK_TESTS_PLATFORM_FOUNDATION_TEST_NOTE_H_
#define ORVIK_TESTS_PLATFORM_FOUNDATION_TEST_NOTE_H_

#include <memory>
#include <string>

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/value.h"

namespace platform::testing {

class TestNote : public Archivable {
 public:
  static constexpr const char* kClassName = "ORTestNote";

  std::string title;
  int64_t count = 0;
  bool flag = false;
  double score = 0;
  Data blob;
  Array tags;
  std::shared_ptr<TestNote> child;
  std::string kind;  // archived under "$kind", a key the archiver must escape

  static void Register() { RegisterArchivable<TestNote>(kClassName); }

  std::string archiveClassName() const override { return kClassName; }

  void encodeWithCoder(KeyedEncoder& coder) const override {
    coder.encodeObject("title", Value(title));
    coder.encodeInt64("count", count);
    coder.encodeBool("flag", flag);
    coder.encodeDouble("score", score);
    coder.encodeBytes("blob", blob);
    coder.encodeObject("tags", Value(tags));
    if (child) coder.encodeObject("child", Value(child));
    if (!kind.empty()) coder.encodeObject("$kind", Value(kind));
  }

  bool initWithCoder(const KeyedDecoder& coder) override {
    if (!coder.containsValueForKey("title")) return false;
    const Value t = coder.decodeObject("title");
    if (!t.isString()) return false;
    title = t.asString();
    count = coder.decodeInt64("count");
    flag = coder.decodeBool("flag");
    score = coder.decodeDouble("score");
    blob = coder.decodeBytes("blob");
    const Value decodedTags = coder.decodeObject("tags");
    if (const Array* a = decodedTags.arrayIf()) tags = *a;
    child = coder.decodeObject("child").asObjectOf<TestNote>();
    const Value decodedKind = coder.decodeObject("$kind");
    if (const std::string* k = decodedKind.stringIf()) kind = *k;
    return true;
  }
};

}  // namespace platform::testing

#endif  // ORVIK_TESTS_PLATFORM_FOUNDATION_TEST_NOTE_H_
