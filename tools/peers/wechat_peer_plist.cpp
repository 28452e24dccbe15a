/*
 * Parses and writes binary property lists ("bplist00") without the platform's own property-list
 * code. Reader checks the 32-byte trailer and the offset table, then rebuilds the value tree from
 * the top object. Each object is decoded from its marker byte, and containers recurse through
 * their references under a depth limit, a cycle check and a visit budget. Writer first flattens
 * the value into a list of objects in depth-first order, with the top object at index 0. It then
 * emits the objects, an offset table and a trailer that points back to them. Read and Write each
 * build a fresh Reader or Writer for every call.
 */
#include "tools/peers/wechat_peer_plist.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "platform/foundation/text.h"

namespace orvik::peers::wechat_plist {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;
// The top object is read at depth 0, so at most 65 levels of nesting are accepted.
constexpr int kMaxDepth = 64;
// 1048576 object reads per file; a shared object counts again each time a container reaches it.
constexpr size_t kMaxVisits = size_t{1} << 20;

// Holds only a reference to the caller's bytes, which must outlive it. Its offsets, cycle set and
// visit count are filled by a single read.
class Reader {
 public:
  explicit Reader(const platform::Data& bytes) : b_(bytes) {}

  // The first recorded failure reason is copied out, and only when the result is absent and a
  // place for it was given.
  std::optional<platform::Value> read(std::string* error) {
    std::optional<platform::Value> value = readAll();
    if (!value && error) *error = error_;
    return value;
  }

 private:
  std::optional<platform::Value> readAll() {
    // The file needs at least 40 bytes: an 8-byte header plus a 32-byte trailer.
    if (b_.size() < kHeaderSize + kTrailerSize) return fail("too short");
    if (std::memcmp(b_.data(), "bplist0", 7) != 0) return fail("not a binary property list");
    // The trailer layout is 6 unused bytes, the offset size at byte 6, the reference size at 7,
    // then three 8-byte big-endian counts: objects, top index and table offset.
    const size_t t = b_.size() - kTrailerSize;
    offsetSize_ = b_[t + 6];
    refSize_ = b_[t + 7];
    uint64_t count = be(t + 8, 8);
    uint64_t top = be(t + 16, 8);
    uint64_t tableOffset = be(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
      return fail("bad trailer sizes");
    }
    if (count == 0 || top >= count) return fail("bad object count or top object");
    // The table must sit between the header and the trailer. Dividing avoids overflowing
    // count*offsetSize; for example, t = 100, tableOffset = 90 and offsetSize 2 allow at most 5
    // entries.
    if (tableOffset < kHeaderSize || tableOffset > t ||
        count > (t - tableOffset) / offsetSize_) {
      return fail("offset table out of range");
    }
    // Every object and all its content must end before the offset table, which has() enforces from
    // here on.
    objectEnd_ = tableOffset;
    offsets_.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t offset = be(tableOffset + i * offsetSize_, offsetSize_);
      // Because each offset is below objectEnd_, object() can read the marker byte without a
      // further check.
      if (offset < kHeaderSize || offset >= objectEnd_) return fail("object offset out of range");
      offsets_.push_back(offset);
    }
    return object(top, 0);
  }

  // Keeps the first reason, so callers that fail again while unwinding do not overwrite the
  // innermost cause.
  std::optional<platform::Value> fail(const char* why) {
    if (error_.empty()) error_ = why;
    return std::nullopt;
  }

  // Big-endian unsigned value of 1 to 8 bytes; callers check bounds with has() before calling.
  uint64_t be(size_t at, size_t size) const {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) v = (v << 8) | b_[at + i];
    return v;
  }

  // Written as a subtraction so that at + size cannot wrap around for a huge size.
  bool has(size_t at, uint64_t size) const { return at <= objectEnd_ && size <= objectEnd_ - at; }

  // The length of a container or text: the low nibble, or an integer object
  // following the marker when the nibble is 0xF. `at` moves past it.
  std::optional<uint64_t> length(uint8_t marker, size_t& at) {
    uint8_t nibble = marker & 0x0F;
    if (nibble != 0x0F) return nibble;
    if (!has(at, 1)) return std::nullopt;
    uint8_t intMarker = b_[at];
    if ((intMarker & 0xF0) != 0x10) return std::nullopt;
    // Example: for marker 0x5F followed by 0x10 0x20, intMarker 0x10 gives 1 byte, the length is
    // 32 and at moves 2 bytes on.
    size_t size = size_t{1} << (intMarker & 0x0F);
    if (size > 8 || !has(at + 1, size)) return std::nullopt;
    uint64_t n = be(at + 1, size);
    at += 1 + size;
    return n;
  }

  // Decodes one object by index and recurses into containers with depth + 1. Every failure returns
  // nullopt after recording its reason through fail().
  std::optional<platform::Value> object(uint64_t index, int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    if (index >= offsets_.size()) return fail("object reference out of range");
    // active_ holds only the containers on the current path, so an object shared by two siblings
    // is allowed and only a true cycle is refused.
    if (active_.count(index)) return fail("object contains itself");
    // Shared references could otherwise make a small file expand without end.
    if (++visited_ > kMaxVisits) return fail("too many objects");
    size_t at = offsets_[index];
    uint8_t marker = b_[at++];
    uint8_t type = marker >> 4;
    switch (type) {
      case 0x0:
        // Among simple objects only 0x08 (false), 0x09 (true) and 0x00 (null) are accepted.
        if (marker == 0x08) return platform::Value(false);
        if (marker == 0x09) return platform::Value(true);
        if (marker == 0x00) return platform::Value();
        return fail("unknown simple object");
      case 0x1: {
        // Nibble n means 2^n bytes, so nibbles 0 to 4 give 1 to 16 bytes and anything larger is
        // refused.
        size_t size = size_t{1} << (marker & 0x0F);
        if (size > 16 || !has(at, size)) return fail("truncated integer");
        if (size == 16) {
          // 128-bit integers only ever hold 64-bit values in practice.
          return platform::Value(static_cast<int64_t>(be(at + 8, 8)));
        }
        // 1, 2 and 4 bytes are unsigned, 8 bytes signed: the cast does both.
        return platform::Value(static_cast<int64_t>(be(at, size)));
      }
      case 0x2: {
        size_t size = size_t{1} << (marker & 0x0F);
        // Only 4- and 8-byte reals are accepted. The big-endian bits are copied into a float or
        // double, and a float is widened to double.
        if ((size != 4 && size != 8) || !has(at, size)) return fail("bad real");
        uint64_t raw = be(at, size);
        if (size == 4) {
          uint32_t r32 = static_cast<uint32_t>(raw);
          float f;
          std::memcpy(&f, &r32, 4);
          return platform::Value(static_cast<double>(f));
        }
        double d;
        std::memcpy(&d, &raw, 8);
        return platform::Value(d);
      }
      case 0x3: {
        // Only marker 0x33 is accepted: an 8-byte double handed to Date::FromReferenceDate.
        if (marker != 0x33 || !has(at, 8)) return fail("bad date");
        uint64_t raw = be(at, 8);
        double d;
        std::memcpy(&d, &raw, 8);
        return platform::Value(platform::Date::FromReferenceDate(d));
      }
      case 0x4: {
        std::optional<uint64_t> n = length(marker, at);
        if (!n || !has(at, *n)) return fail("truncated data");
        return platform::Value(platform::Data(b_.begin() + at, b_.begin() + at + *n));
      }
      case 0x5: {
        std::optional<uint64_t> n = length(marker, at);
        if (!n || !has(at, *n)) return fail("truncated text");
        // The n bytes are taken as they are and refused if any byte is not 7-bit ASCII.
        std::string text(reinterpret_cast<const char*>(b_.data() + at), *n);
        for (unsigned char c : text) {
          if (c > 0x7F) return fail("ASCII text with a byte above 0x7F");
        }
        return platform::Value(std::move(text));
      }
      case 0x6: {
        std::optional<uint64_t> n = length(marker, at);
        // The check against objectEnd_ / 2 keeps *n * 2 from overflowing. Each unit is read
        // big-endian and the units are converted from UTF-16.
        if (!n || *n > objectEnd_ / 2 || !has(at, *n * 2)) return fail("truncated UTF-16 text");
        std::u16string units;
        units.reserve(*n);
        for (uint64_t i = 0; i < *n; ++i) units.push_back(static_cast<char16_t>(be(at + i * 2, 2)));
        return platform::Value(platform::FromUTF16(units));
      }
      case 0x8: {
        // The size is the low nibble plus one, so marker 0x81 means a 2-byte reference number.
        size_t size = (marker & 0x0F) + 1;
        if (!has(at, size)) return fail("truncated UID");
        return platform::Value(platform::ArchiveRef{be(at, size)});
      }
      case 0xA: {
        std::optional<uint64_t> n = length(marker, at);
        // The division bound keeps *n * refSize_ from overflowing before has() checks the
        // reference list.
        if (!n || *n > objectEnd_ / refSize_ || !has(at, *n * refSize_)) {
          return fail("truncated array");
        }
        // Marked before the elements are read and unmarked after, so the set holds only this
        // object's ancestors.
        active_.insert(index);
        platform::Array array;
        for (uint64_t i = 0; i < *n; ++i) {
          std::optional<platform::Value> element = object(be(at + i * refSize_, refSize_), depth + 1);
          if (!element) return std::nullopt;
          array.push_back(std::move(*element));
        }
        active_.erase(index);
        return platform::Value(std::move(array));
      }
      case 0xD: {
        std::optional<uint64_t> n = length(marker, at);
        // Layout is n key references followed by n value references. With n = 2 and refSize_ 1,
        // the keys sit at at and at+1 and the values at at+2 and at+3.
        if (!n || *n > objectEnd_ / (2 * refSize_) || !has(at, *n * 2 * refSize_)) {
          return fail("truncated dictionary");
        }
        active_.insert(index);
        platform::Dictionary dictionary;
        for (uint64_t i = 0; i < *n; ++i) {
          std::optional<platform::Value> key = object(be(at + i * refSize_, refSize_), depth + 1);
          if (!key) return std::nullopt;
          // Keys must decode to text, since the dictionary is keyed by string.
          if (!key->isString()) return fail("dictionary key is not a text");
          std::optional<platform::Value> value =
              object(be(at + (*n + i) * refSize_, refSize_), depth + 1);
          if (!value) return std::nullopt;
          dictionary.set(key->asString(), std::move(*value));
        }
        active_.erase(index);
        return platform::Value(std::move(dictionary));
      }
      default:
        return fail("unknown object type");
    }
  }

  const platform::Data& b_;
  size_t offsetSize_ = 0;
  size_t refSize_ = 0;
  size_t objectEnd_ = 0;
  std::vector<uint64_t> offsets_;
  std::set<uint64_t> active_;  // containers being read, to refuse cycles
  // Counts every object() call that passes the cycle check, against kMaxVisits.
  size_t visited_ = 0;
  std::string error_;
};

// Flattens a value into numbered objects, then serialises them with 2-byte references and an
// offset table. Identical values are written separately and are not shared.
class Writer {
 public:
  std::optional<platform::Data> write(const platform::Value& top) {
    out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
    // Objects are numbered in the order they are flattened; a reference is
    // always two bytes, plenty for a record.
    if (!flatten(top)) return std::nullopt;
    // Two-byte references can name indexes 0 to 0xFFFF, so more than 65536 objects make the write
    // fail.
    if (objects_.size() > 0xFFFF) return std::nullopt;
    std::vector<uint64_t> offsets;
    for (const Flat& flat : objects_) {
      // Records where each object starts, in index order, so the offset table lines up with object
      // numbers.
      offsets.push_back(out_.size());
      out_.insert(out_.end(), flat.bytes.begin(), flat.bytes.end());
      // Each container's references follow its marker and length, as 2-byte big-endian indexes.
      for (uint64_t ref : flat.refs) put(ref, kRefSize);
    }
    uint64_t tableOffset = out_.size();
    // Every object starts before tableOffset, so its size bounds each offset. Example: tableOffset
    // 70000 needs 4 bytes per offset.
    uint8_t offsetSize = tableOffset > 0xFFFFFFFFull ? 8 : tableOffset > 0xFFFF ? 4 : 2;
    for (uint64_t offset : offsets) put(offset, offsetSize);
    // This writes the 32-byte trailer in the same layout Reader expects: 6 zero bytes, the two
    // sizes, then the 8-byte count, top index and table offset.
    out_.insert(out_.end(), 6, 0);
    out_.push_back(offsetSize);
    out_.push_back(kRefSize);
    put(objects_.size(), 8);
    // The top object is index 0 because flatten(top) reserves the first slot before any child.
    put(0, 8);
    put(tableOffset, 8);
    return out_;
  }

 private:
  static constexpr uint8_t kRefSize = 2;
  struct Flat {
    platform::Data bytes;        // marker and inline content
    std::vector<uint64_t> refs;  // followed by these references
  };

  void put(uint64_t v, size_t size) {
    for (size_t i = size; i-- > 0;) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }

  // Lengths below 15 go into the low nibble. Otherwise the nibble is 0xF, followed by an 8-byte
  // integer object (0x13); length 20 for text gives 0x5F 0x13 and then 8 bytes.
  static void marker(platform::Data& bytes, uint8_t type, uint64_t length) {
    if (length < 0x0F) {
      bytes.push_back(static_cast<uint8_t>(type << 4 | length));
      return;
    }
    bytes.push_back(static_cast<uint8_t>(type << 4 | 0x0F));
    bytes.push_back(0x13);
    for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
  }

  std::optional<uint64_t> flatten(const platform::Value& value) {
    // The slot is reserved before children are flattened, so a parent always has a lower index
    // than its children. It is filled at the end.
    uint64_t index = objects_.size();
    objects_.emplace_back();
    Flat flat;
    switch (value.type()) {
      case platform::Value::Type::kBoolean:
        flat.bytes.push_back(value.asBoolean() ? 0x09 : 0x08);
        break;
      case platform::Value::Type::kInteger: {
        // Integers are always written as 8-byte (0x13) two's complement, which Reader casts back
        // to a signed value.
        flat.bytes.push_back(0x13);
        uint64_t raw = static_cast<uint64_t>(value.asInteger());
        for (int i = 7; i >= 0; --i) flat.bytes.push_back(static_cast<uint8_t>(raw >> (8 * i)));
        break;
      }
      case platform::Value::Type::kReal: {
        // Reals are always written as 8-byte doubles (0x23) in big-endian byte order.
        flat.bytes.push_back(0x23);
        double d = value.asReal();
        uint64_t raw;
        std::memcpy(&raw, &d, 8);
        for (int i = 7; i >= 0; --i) flat.bytes.push_back(static_cast<uint8_t>(raw >> (8 * i)));
        break;
      }
      case platform::Value::Type::kString: {
        const std::string& text = value.asString();
        bool ascii = true;
        // Text with any byte of 0x80 or above is written as UTF-16 instead, and its length counts
        // 16-bit units rather than bytes.
        for (unsigned char c : text) ascii = ascii && c < 0x80;
        if (ascii) {
          marker(flat.bytes, 0x5, text.size());
          flat.bytes.insert(flat.bytes.end(), text.begin(), text.end());
        } else {
          std::u16string units = platform::ToUTF16(text);
          marker(flat.bytes, 0x6, units.size());
          for (char16_t u : units) {
            flat.bytes.push_back(static_cast<uint8_t>(u >> 8));
            flat.bytes.push_back(static_cast<uint8_t>(u & 0xFF));
          }
        }
        break;
      }
      case platform::Value::Type::kData: {
        const platform::Data& data = value.asData();
        marker(flat.bytes, 0x4, data.size());
        flat.bytes.insert(flat.bytes.end(), data.begin(), data.end());
        break;
      }
      case platform::Value::Type::kArray: {
        const platform::Array& array = value.asArray();
        marker(flat.bytes, 0xA, array.size());
        for (const platform::Value& element : array) {
          std::optional<uint64_t> ref = flatten(element);
          if (!ref) return std::nullopt;
          flat.refs.push_back(*ref);
        }
        break;
      }
      case platform::Value::Type::kDictionary: {
        const platform::Dictionary& dictionary = value.asDictionary();
        marker(flat.bytes, 0xD, dictionary.size());
        std::vector<uint64_t> keys, values;
        // Each key becomes its own text object. Keys and values get interleaved indexes, but the
        // references are grouped with all keys first and then all values, as Reader expects.
        for (const auto& [key, element] : dictionary) {
          std::optional<uint64_t> keyRef = flatten(platform::Value(key));
          std::optional<uint64_t> valueRef = flatten(element);
          if (!keyRef || !valueRef) return std::nullopt;
          keys.push_back(*keyRef);
          values.push_back(*valueRef);
        }
        flat.refs = keys;
        flat.refs.insert(flat.refs.end(), values.begin(), values.end());
        break;
      }
      default:
        // Any other value type makes the whole write fail.
        return std::nullopt;
    }
    objects_[index] = std::move(flat);
    return index;
  }

  std::vector<Flat> objects_;
  platform::Data out_;
};

}  // namespace

std::optional<platform::Value> Read(const platform::Data& bytes, std::string* error) {
  return Reader(bytes).read(error);
}

std::optional<platform::Data> Write(const platform::Value& value) { return Writer().write(value); }

}  // namespace orvik::peers::wechat_plist
