#include "platform/foundation/property_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/civil_time.h"
#include "platform/foundation/text.h"

// libplist 2.2 does the parsing and writing. Its weak spots are worked around
// here rather than hidden from callers:
//  - its binary reader recurses once per nesting level and expands every
//    reference into a fresh node, so a few hundred bytes can exhaust the stack
//    or the memory; CheckBinaryGraph() vets the object graph first;
//  - its date API is (int32 seconds, microseconds) and loses the sign of the
//    fraction before 2001, so dates travel through placeholders: written as
//    small integers and patched to the exact value in the output, and read
//    back by checking candidate values against the node (DateSeconds);
//  - it cannot hold a string with an embedded NUL, so such strings are refused
//    instead of being cut short, and it aborts the process (an assertion) when
//    asked for a dictionary key holding one, so such keys are refused before
//    parsing.

namespace platform {
namespace {

// Deeper than any real property list; far below what exhausts a thread stack.
constexpr size_t kMaxDepth = 512;

struct PlistFree {
  void operator()(void* p) const {
    if (p) plist_free(p);
  }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

Error ReadError(const std::string& detail) {
  return Error::WithMessage(
      kCocoaErrorDomain, kPropertyListReadCorruptError,
      "The data couldn't be read because it isn't in the correct format: " + detail + ".");
}

Error WriteError(const std::string& detail) {
  return Error::WithMessage(kCocoaErrorDomain, kPropertyListWriteInvalidError,
                            "The property list couldn't be written: " + detail + ".");
}

uint64_t ReadBigEndian(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

void WriteBigEndian(uint8_t* p, uint64_t v, size_t n) {
  for (size_t i = n; i-- > 0;) {
    p[i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

// The trailer of a binary property list (its last 32 bytes).
struct BinaryTrailer {
  size_t offsetSize = 0;
  size_t refSize = 0;
  uint64_t objectCount = 0;
  uint64_t topObject = 0;
  uint64_t tableOffset = 0;
};

std::optional<BinaryTrailer> ReadTrailer(const uint8_t* data, size_t size, std::string* why) {
  if (size < 8 + 1 + 32) {
    *why = "binary property list is truncated";
    return std::nullopt;
  }
  const uint8_t* t = data + size - 32;
  BinaryTrailer tr;
  tr.offsetSize = t[6];
  tr.refSize = t[7];
  tr.objectCount = ReadBigEndian(t + 8, 8);
  tr.topObject = ReadBigEndian(t + 16, 8);
  tr.tableOffset = ReadBigEndian(t + 24, 8);
  if (tr.offsetSize < 1 || tr.offsetSize > 8 || tr.refSize < 1 || tr.refSize > 8) {
    *why = "binary property list trailer has bad field sizes";
  } else if (tr.objectCount == 0 || tr.topObject >= tr.objectCount) {
    *why = "binary property list trailer has a bad object count";
  } else if (tr.tableOffset < 9 || tr.tableOffset > size - 32 ||
             tr.objectCount > (size - 32 - tr.tableOffset) / tr.offsetSize) {
    *why = "binary property list offset table lies outside the file";
  } else {
    return tr;
  }
  return std::nullopt;
}

// Walks the object graph of a binary property list without building anything:
// every reference in range, no cycles, nesting within kMaxDepth, and the fully
// expanded tree (what libplist will allocate) within a bound proportional to
// the input. Returns the reason when the file must not reach libplist.
std::optional<std::string> CheckBinaryGraph(const uint8_t* data, size_t size) {
  std::string why;
  const auto tr = ReadTrailer(data, size, &why);
  if (!tr) return why;
  const uint64_t expansionLimit = (uint64_t{1} << 18) + 16 * static_cast<uint64_t>(size);

  struct Frame {
    uint64_t object;
    uint64_t refsAt;
    uint64_t refCount;
    uint64_t next;
    uint64_t expanded;
  };
  auto offsetOf = [&](uint64_t index) {
    return ReadBigEndian(data + tr->tableOffset + index * tr->offsetSize, tr->offsetSize);
  };
  // libplist asserts (aborts the process) when it hands out a key with an
  // embedded NUL, so such keys are refused here. Malformed strings are left
  // for libplist to reject.
  auto KeyHasNul = [&](uint64_t off) {
    if (off < 8 || off >= tr->tableOffset) return false;
    const uint8_t kind = data[off] >> 4;
    if (kind != 0x5 && kind != 0x6) return false;
    uint64_t length = data[off] & 0x0F;
    uint64_t pos = off + 1;
    if (length == 0x0F) {
      if (pos >= tr->tableOffset || (data[pos] >> 4) != 0x1 || (data[pos] & 0x0F) > 3) return false;
      const size_t n = size_t{1} << (data[pos] & 0x0F);
      if (pos + 1 + n > tr->tableOffset) return false;
      length = ReadBigEndian(data + pos + 1, n);
      pos += 1 + n;
    }
    const uint64_t unit = kind == 0x6 ? 2 : 1;
    if (length > (tr->tableOffset - pos) / unit) return false;
    for (uint64_t i = 0; i < length; ++i) {
      if (unit == 1 ? data[pos + i] == 0 : (data[pos + 2 * i] == 0 && data[pos + 2 * i + 1] == 0))
        return true;
    }
    return false;
  };
  auto open = [&](uint64_t object, Frame* f) -> std::optional<std::string> {
    *f = Frame{object, 0, 0, 0, 1};
    const uint64_t off = offsetOf(object);
    if (off < 8 || off >= tr->tableOffset) return "object offset out of range";
    const uint8_t marker = data[off];
    const uint8_t kind = marker >> 4;
    if (kind != 0xA && kind != 0xC && kind != 0xD) return std::nullopt;  // not a container
    uint64_t count = marker & 0x0F;
    uint64_t pos = off + 1;
    if (count == 0x0F) {
      if (pos >= tr->tableOffset) return "truncated container";
      const uint8_t intMarker = data[pos];
      if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return "bad container count";
      const size_t n = size_t{1} << (intMarker & 0x0F);
      if (pos + 1 + n > tr->tableOffset) return "truncated container";
      count = ReadBigEndian(data + pos + 1, n);
      pos += 1 + n;
    }
    if (kind == 0xD) {
      if (count > std::numeric_limits<uint64_t>::max() / 2) return "bad container count";
      count *= 2;  // keys, then values
    }
    if (count > (tr->tableOffset - pos) / tr->refSize) return "container runs past its data";
    f->refsAt = pos;
    f->refCount = count;
    if (kind == 0xD) {
      for (uint64_t i = 0; i < count / 2; ++i) {
        const uint64_t key = ReadBigEndian(data + pos + i * tr->refSize, tr->refSize);
        if (key < tr->objectCount && KeyHasNul(offsetOf(key)))
          return "a dictionary key contains a NUL character";
      }
    }
    return std::nullopt;
  };

  enum : uint8_t { kUnseen, kOpen, kDone };
  std::vector<uint8_t> state(tr->objectCount, kUnseen);
  std::vector<uint64_t> expanded(tr->objectCount, 0);
  std::vector<Frame> stack;
  Frame first;
  if (auto e = open(tr->topObject, &first)) return e;
  state[tr->topObject] = kOpen;
  stack.push_back(first);
  while (!stack.empty()) {
    Frame& cur = stack.back();
    if (cur.next < cur.refCount) {
      const uint64_t child = ReadBigEndian(data + cur.refsAt + cur.next * tr->refSize, tr->refSize);
      ++cur.next;
      if (child >= tr->objectCount) return "object reference out of range";
      if (state[child] == kOpen) return "object references itself";
      if (state[child] == kDone) {
        cur.expanded += expanded[child];
        if (cur.expanded > expansionLimit) return "objects are shared too often";
        continue;
      }
      if (stack.size() >= kMaxDepth) return "nested too deeply";
      Frame next;
      if (auto e = open(child, &next)) return e;
      state[child] = kOpen;
      stack.push_back(next);  // invalidates `cur`
      continue;
    }
    const Frame done = cur;
    stack.pop_back();
    state[done.object] = kDone;
    expanded[done.object] = done.expanded;
    if (!stack.empty()) {
      stack.back().expanded += done.expanded;
      if (stack.back().expanded > expansionLimit) return "objects are shared too often";
    }
  }
  return std::nullopt;
}

// The XML form's "YYYY-MM-DDTHH:MM:SSZ" for whole seconds since 1970, in
// the years that form can hold.
std::optional<std::string> FormatXMLDate(int64_t seconds1970) {
  constexpr int64_t kYear1 = -62135596800, kYear10000 = 253402300800;
  if (seconds1970 < kYear1 || seconds1970 >= kYear10000) return std::nullopt;
  return FormatISO8601(seconds1970 * 1000, ISO8601Fraction::kNone);
}

std::optional<int64_t> ParseXMLDate(std::string_view s) {
  auto ms = ParseISO8601(s, ISO8601Fraction::kNone);
  if (!ms) return std::nullopt;
  return *ms / 1000;
}

// The exact seconds since 2001 of a date node (see the note at the top).
double DateSeconds(plist_t node) {
  // plist_get_date_val truncates toward zero and drops the sign of the
  // fraction. Both readings are rebuilt as plist_new_date computes them and
  // compared bit for bit with the node; that settles every date held to the
  // microsecond within the int32 range cheaply.
  int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  std::pair<int32_t, int32_t> readings[2];
  int count = 0;
  if (sec >= 0) readings[count++] = {sec, usec};
  if (sec <= 0 && usec > 0 && sec > std::numeric_limits<int32_t>::min())
    readings[count++] = {sec - 1, 1000000 - usec};
  if (sec < 0 && usec == 0) readings[count++] = {sec, 0};
  for (int i = 0; i < count; ++i) {
    PlistPtr probe(plist_new_date(readings[i].first, readings[i].second));
    if (plist_compare_node_value(node, probe.get()) == 1)
      return static_cast<double>(readings[i].first) +
             static_cast<double>(readings[i].second) / 1000000;
  }
  // Anything else: a one-object binary rendering of the node carries the
  // double itself ("bplist00", marker 0x33, eight big-endian bytes).
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &bin, &length);
  std::optional<double> exact;
  if (bin && length >= 17 && static_cast<uint8_t>(bin[8]) == 0x33) {
    exact = std::bit_cast<double>(ReadBigEndian(reinterpret_cast<uint8_t*>(bin) + 9, 8));
  }
  if (bin) plist_to_bin_free(bin);
  if (exact) return *exact;
  return sec + (sec < 0 ? -usec : usec) / 1e6;
}

class Reader {
 public:
  explicit Reader(bool xml) : xml_(xml) {}

  // Returns false with `why` set on content libplist accepted but we cannot
  // represent faithfully.
  bool Convert(plist_t node, size_t depth, Value* out, std::string* why) {
    if (depth > kMaxDepth) {
      *why = "nested too deeply";
      return false;
    }
    switch (plist_get_node_type(node)) {
      case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        *out = Value(b != 0);
        return true;
      }
      case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
            IsUnsigned128(node, u)) {
          // Beyond int64: kept as the nearest real, as numbers too large for an
          // integer are everywhere else.
          *out = Value(static_cast<double>(u));
        } else {
          *out = Value(static_cast<int64_t>(u));
        }
        return true;
      }
      case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        *out = Value(d);
        return true;
      }
      case PLIST_STRING: {
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        *out = Value(std::string(s ? s : "", s ? length : 0));
        return true;
      }
      case PLIST_DATA: {
        uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        const auto* b = reinterpret_cast<const uint8_t*>(p);
        *out = Value(p ? Data(b, b + length) : Data());
        return true;
      }
      case PLIST_DATE:
        *out = Value(Date::FromReferenceDate(DateSeconds(node)));
        return true;
      case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        *out = Value(ArchiveRef{u});
        return true;
      }
      case PLIST_ARRAY: {
        Array items;
        items.reserve(plist_array_get_size(node));
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        bool ok = true;
        while (ok) {
          plist_t item = nullptr;
          plist_array_next_item(node, it, &item);
          if (!item) break;
          items.emplace_back();
          ok = Convert(item, depth + 1, &items.back(), why);
        }
        std::free(it);
        if (!ok) return false;
        *out = Value(std::move(items));
        return true;
      }
      case PLIST_DICT: {
        if (xml_) {
          // The XML form of a UID, as written by the platform's XML writer.
          plist_t uid = plist_dict_get_item(node, "CF$UID");
          if (uid && plist_dict_get_size(node) == 1 && plist_get_node_type(uid) == PLIST_UINT) {
            uint64_t u = 0;
            plist_get_uint_val(uid, &u);
            *out = Value(ArchiveRef{u});
            return true;
          }
        }
        Dictionary dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool ok = true;
        while (ok) {
          char* key = nullptr;
          plist_t item = nullptr;
          plist_dict_next_item(node, it, &key, &item);
          if (!item) {
            std::free(key);
            break;
          }
          Value v;
          ok = Convert(item, depth + 1, &v, why);
          if (ok) dict.set(key ? std::string(key) : std::string(), std::move(v));
          std::free(key);
        }
        std::free(it);
        if (!ok) return false;
        *out = Value(std::move(dict));
        return true;
      }
      default:
        *why = "unexpected node type";
        return false;
    }
  }

 private:
  // libplist marks integers read from 16-byte (unsigned 64-bit) encodings by
  // their stored length, which only node comparison exposes.
  static bool IsUnsigned128(plist_t node, uint64_t u) {
    PlistPtr probe(plist_new_uint(u));
    return plist_compare_node_value(node, probe.get()) == 0;
  }

  bool xml_;
};

class Builder {
 public:
  // Exact seconds since 2001 of the dates, indexed by their placeholder.
  std::vector<double> dates;
  std::string error;

  plist_t Build(const Value& v, size_t depth) {
    if (depth > kMaxDepth) return Fail("the value is nested too deeply");
    switch (v.type()) {
      case Value::Type::kNull:
        return Fail("property lists cannot hold null values");
      case Value::Type::kObject:
        return Fail("property lists cannot hold objects (use a keyed archive)");
      case Value::Type::kBoolean:
        return plist_new_bool(v.asBoolean() ? 1 : 0);
      case Value::Type::kInteger:
        return plist_new_uint(static_cast<uint64_t>(v.asInteger()));
      case Value::Type::kReal:
        return plist_new_real(v.asReal());
      case Value::Type::kString:
        if (!CheckText(v.asString(), "string")) return nullptr;
        return plist_new_string(v.asString().c_str());
      case Value::Type::kData: {
        const Data& d = v.asData();
        static const char kEmpty = 0;
        return plist_new_data(d.empty() ? &kEmpty : reinterpret_cast<const char*>(d.data()),
                              d.size());
      }
      case Value::Type::kDate: {
        const double s = v.asDate().secondsSince2001();
        if (!std::isfinite(s)) return Fail("a date is not finite");
        const uint64_t bits = std::bit_cast<uint64_t>(s);
        auto it = dateIndex_.find(bits);
        if (it == dateIndex_.end()) {
          if (dates.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            return Fail("too many dates");
          it = dateIndex_.emplace(bits, static_cast<int32_t>(dates.size())).first;
          dates.push_back(s);
        }
        return plist_new_date(it->second, 0);
      }
      case Value::Type::kArchiveRef:
        return plist_new_uid(v.asArchiveRef().index);
      case Value::Type::kArray: {
        PlistPtr array(plist_new_array());
        for (const Value& item : v.asArray()) {
          plist_t child = Build(item, depth + 1);
          if (!child) return nullptr;
          plist_array_append_item(array.get(), child);
        }
        return array.release();
      }
      case Value::Type::kDictionary: {
        PlistPtr dict(plist_new_dict());
        for (const auto& [key, item] : v.asDictionary()) {
          if (!CheckText(key, "dictionary key")) return nullptr;
          plist_t child = Build(item, depth + 1);
          if (!child) return nullptr;
          plist_dict_set_item(dict.get(), key.c_str(), child);
        }
        return dict.release();
      }
    }
    return Fail("unknown value type");
  }

 private:
  plist_t Fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return nullptr;
  }

  bool CheckText(const std::string& s, const char* what) {
    if (s.find('\0') != std::string::npos) {
      Fail(std::string("a ") + what + " contains a NUL character");
      return false;
    }
    if (!IsValidUTF8(s)) {
      Fail(std::string("a ") + what + " is not valid UTF-8");
      return false;
    }
    return true;
  }

  std::unordered_map<uint64_t, int32_t> dateIndex_;
};

// Replaces the placeholder of every date object of a binary property list
// written by Builder with the exact value.
bool PatchBinaryDates(Data& bytes, const std::vector<double>& dates) {
  std::string why;
  const auto tr = ReadTrailer(bytes.data(), bytes.size(), &why);
  if (!tr) return false;
  for (uint64_t i = 0; i < tr->objectCount; ++i) {
    const uint64_t off =
        ReadBigEndian(bytes.data() + tr->tableOffset + i * tr->offsetSize, tr->offsetSize);
    if (off + 9 > tr->tableOffset || bytes[off] != 0x33) continue;
    const double placeholder = std::bit_cast<double>(ReadBigEndian(bytes.data() + off + 1, 8));
    const auto index = static_cast<size_t>(placeholder);
    if (placeholder < 0 || index >= dates.size() || static_cast<double>(index) != placeholder)
      return false;
    WriteBigEndian(bytes.data() + off + 1, std::bit_cast<uint64_t>(dates[index]), 8);
  }
  return true;
}

// The XML form keeps whole seconds only (as the format does everywhere).
std::optional<std::string> PatchXMLDates(std::string_view xml, const std::vector<double>& dates) {
  static constexpr std::string_view kOpen = "<date>", kClose = "</date>";
  std::string out;
  out.reserve(xml.size());
  size_t pos = 0;
  while (true) {
    const size_t open = xml.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    const size_t body = open + kOpen.size();
    const size_t close = xml.find(kClose, body);
    if (close == std::string_view::npos) return std::nullopt;
    const auto placeholder = ParseXMLDate(xml.substr(body, close - body));
    if (!placeholder) return std::nullopt;
    const int64_t index = *placeholder - static_cast<int64_t>(Date::kReferenceOffset);
    if (index < 0 || static_cast<uint64_t>(index) >= dates.size()) return std::nullopt;
    const double seconds1970 = std::floor(dates[index] + Date::kReferenceOffset);
    if (std::fabs(seconds1970) > 1e15) return std::nullopt;
    const auto text = FormatXMLDate(static_cast<int64_t>(seconds1970));
    if (!text) return std::nullopt;
    out.append(xml.substr(pos, body - pos));
    out.append(*text);
    pos = close;
  }
  out.append(xml.substr(pos));
  return out;
}

// XML cannot carry U+0000, neither raw nor as a character reference, and
// libplist aborts on a key that holds one; such text is refused up front.
bool XMLHasNul(const Data& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0) return true;
    if (bytes[i] != '&' || i + 2 >= bytes.size() || bytes[i + 1] != '#') continue;
    size_t j = i + 2;
    const bool hex = bytes[j] == 'x' || bytes[j] == 'X';
    if (hex) ++j;
    bool nonzero = false, digits = false;
    for (; j < bytes.size() && bytes[j] != ';'; ++j) {
      const uint8_t c = bytes[j];
      const bool digit =
          (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
      if (!digit) break;
      digits = true;
      if (c != '0') nonzero = true;
    }
    if (digits && !nonzero) return true;
  }
  return false;
}

// libplist stops reading after the root object, so a file cut inside its
// closing tag would pass for whole.
bool XMLIsComplete(const Data& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.find("<plist") == std::string_view::npos) return true;
  const size_t end = text.find_last_not_of(" \t\r\n");
  return end != std::string_view::npos && text.substr(0, end + 1).ends_with("</plist>");
}

bool LooksLikeXML(const Data& bytes) {
  size_t i = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
  while (i < bytes.size() &&
         (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
    ++i;
  return i < bytes.size() && bytes[i] == '<';
}

}  // namespace

Result<Value> ReadPropertyList(const Data& bytes, PropertyListFormat* formatOut) {
  if (bytes.empty()) return ReadError("the data is empty");
  if (bytes.size() > std::numeric_limits<uint32_t>::max())
    return ReadError("the data is too large");
  const bool binary = bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0;
  plist_t root = nullptr;
  if (binary) {
    if (bytes.size() < 8 || std::memcmp(bytes.data() + 6, "00", 2) != 0)
      return ReadError("unsupported binary property list version");
    if (auto why = CheckBinaryGraph(bytes.data(), bytes.size())) return ReadError(*why);
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                   &root);
  } else if (LooksLikeXML(bytes)) {
    if (XMLHasNul(bytes)) return ReadError("the XML text contains a NUL character");
    if (!XMLIsComplete(bytes)) return ReadError("the XML text is truncated");
    // Handed over NUL-terminated: the XML reader is not trusted to stop at the length.
    const std::string text(bytes.begin(), bytes.end());
    plist_from_xml(text.c_str(), static_cast<uint32_t>(text.size()), &root);
  } else {
    return ReadError("neither a binary nor an XML property list");
  }
  PlistPtr owner(root);
  if (!root)
    return ReadError(binary ? "malformed binary property list" : "malformed XML property list");
  Value out;
  std::string why;
  if (!Reader(!binary).Convert(root, 0, &out, &why)) return ReadError(why);
  if (formatOut) *formatOut = binary ? PropertyListFormat::kBinary : PropertyListFormat::kXML;
  return out;
}

Result<Data> WritePropertyList(const Value& value, PropertyListFormat format) {
  Builder builder;
  PlistPtr root(builder.Build(value, 0));
  if (!root) return WriteError(builder.error);
  char* out = nullptr;
  uint32_t length = 0;
  if (format == PropertyListFormat::kBinary) {
    plist_to_bin(root.get(), &out, &length);
    if (!out) return WriteError("the binary writer failed");
    Data bytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + length);
    plist_to_bin_free(out);
    if (!builder.dates.empty() && !PatchBinaryDates(bytes, builder.dates))
      return WriteError("dates could not be placed");
    return bytes;
  }
  plist_to_xml(root.get(), &out, &length);
  if (!out) return WriteError("the XML writer failed");
  std::string xml(out, length);
  plist_to_xml_free(out);
  if (!builder.dates.empty()) {
    auto patched = PatchXMLDates(xml, builder.dates);
    if (!patched) return WriteError("a date lies outside the years 1 to 9999 of the XML form");
    xml = std::move(*patched);
  }
  return Data(xml.begin(), xml.end());
}

}  // namespace platform
