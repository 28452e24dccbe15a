/*
 * Parses JSON text into Value trees and writes Value trees back as JSON text. Parsing drives
 * nlohmann's SAX parser with ValueBuilder, which builds containers on its own stack, caps nesting
 * at kMaxDepth and records the first fault with its byte offset; ParseJSON turns that state into a
 * Result. Writing is a recursive walk in Writer that appends to one string and stops at the first
 * value with no JSON form. Options add pretty-printing, or turn data into Base64 strings and dates
 * into seconds.
 */
#include "platform/foundation/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/foundation/crypto.h"
#include "platform/foundation/text.h"

namespace platform {
namespace {

constexpr size_t kMaxDepth = 512;
// The platform reports the byte offset of a JSON fault under this key.
constexpr const char* kErrorIndexKey = "NSJSONSerializationErrorIndex";

using json = nlohmann::json;

// Builds the Value directly from nlohmann's event parser: member order is the
// text's, integers stay integers and there is no intermediate document.
class ValueBuilder {
 public:
  std::optional<Value> result;
  std::optional<Error> error;

  // Returning false stops the parser; only Fail and Open's depth limit ever return false.
  bool null() { return Add(Value()); }
  bool boolean(bool b) { return Add(Value(b)); }
  bool number_integer(json::number_integer_t i) { return Add(Value(int64_t{i})); }
  bool number_unsigned(json::number_unsigned_t u) {
    // Unsigned values beyond INT64_MAX, such as 18446744073709551615, become reals and lose
    // precision; smaller ones stay integers.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return Add(Value(static_cast<double>(u)));
    return Add(Value(static_cast<int64_t>(u)));
  }
  bool number_float(json::number_float_t d, const json::string_t&) { return Add(Value(d)); }
  bool string(json::string_t& s) { return Add(Value(std::move(s))); }
  bool binary(json::binary_t&) { return Fail(0, "binary values are not JSON"); }
  bool start_object(std::size_t) { return Open(Value(Dictionary())); }
  // Keys form a stack that follows the nesting of dictionaries: a key waits here while its value
  // (possibly an object with keys of its own) is built, and Add pops it once that value arrives.
  bool key(json::string_t& k) {
    keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Value(Array())); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // nlohmann counts the offending byte from 1.
    return Fail(position > 0 ? position - 1 : 0, e.what());
  }

  bool Fail(size_t position, const std::string& detail) {
    // Only the first fault is kept; later calls just stop the parse.
    if (!error) {
      Error err = Error::WithMessage(
          kCocoaErrorDomain, kPropertyListReadCorruptError,
          "The JSON text is malformed at byte " + std::to_string(position) + ": " + detail);
      err.userInfo().set(kErrorIndexKey, Value(position));
      error = std::move(err);
    }
    return false;
  }

  // Set with `error` when nesting passed kMaxDepth; the events carry no
  // position, so ParseJSON finds it.
  bool tooDeep = false;

 private:
  bool Open(Value container) {
    // Opening a 513th nested container stops the parse without an error object, since the events
    // carry no position; ParseJSON finds the offset.
    if (stack_.size() >= kMaxDepth) {
      tooDeep = true;
      return false;
    }
    stack_.push_back(std::move(container));
    return true;
  }

  bool Close() {
    // A finished container is popped and added to its parent, or becomes result when it was the
    // outermost.
    Value done = std::move(stack_.back());
    stack_.pop_back();
    return Add(std::move(done));
  }

  bool Add(Value v) {
    if (stack_.empty()) {
      result = std::move(v);
      return true;
    }
    Value& parent = stack_.back();
    // A parent that is not an array is a dictionary, because Open is only given those two types.
    if (Array* a = parent.arrayIf()) {
      a->push_back(std::move(v));
    } else {
      parent.asDictionary().set(std::move(keys_.back()), std::move(v));
      keys_.pop_back();
    }
    return true;
  }

  std::vector<Value> stack_;
  std::vector<std::string> keys_;
};

class Writer {
 public:
  Writer(JSONWriteOptions options) : options_(options) {}

  std::optional<Error> error;
  std::string out;

  void Write(const Value& v, size_t depth) {
    // Once an error is set, the rest of the tree is skipped, and WriteJSON drops the partial
    // output.
    if (error) return;
    if (depth > kMaxDepth) return Fail("the value is nested too deeply");
    switch (v.type()) {
      case Value::Type::kNull:
        out += "null";
        return;
      case Value::Type::kBoolean:
        out += v.asBoolean() ? "true" : "false";
        return;
      case Value::Type::kInteger:
        return Number(v.asInteger());
      case Value::Type::kReal:
        return Real(v.asReal());
      case Value::Type::kString:
        return String(v.asString());
      case Value::Type::kData:
        if (!options_.lenient) return Fail("data has no JSON form");
        return String(Base64Encode(v.asData()));
      case Value::Type::kDate:
        if (!options_.lenient) return Fail("a date has no JSON form");
        // Lenient mode writes a date as a real number of seconds since 1970.
        return Real(v.asDate().secondsSince1970);
      case Value::Type::kArchiveRef:
        return Fail("an archive reference has no JSON form");
      case Value::Type::kObject:
        return Fail("an object has no JSON form");
      case Value::Type::kArray: {
        const Array& a = v.asArray();
        out.push_back('[');
        for (size_t i = 0; i < a.size(); ++i) {
          if (i) out.push_back(',');
          Newline(depth + 1);
          Write(a[i], depth + 1);
        }
        // Empty containers print as "[]" and "{}" even when pretty, because no newline is added
        // without items.
        if (!a.empty()) Newline(depth);
        out.push_back(']');
        return;
      }
      case Value::Type::kDictionary: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, item] : v.asDictionary()) {
          if (!first) out.push_back(',');
          first = false;
          Newline(depth + 1);
          String(key);
          out += options_.pretty ? " : " : ":";
          Write(item, depth + 1);
        }
        if (!v.asDictionary().empty()) Newline(depth);
        out.push_back('}');
        return;
      }
    }
  }

 private:
  void Fail(const std::string& why) {
    if (!error)
      error = Error::WithMessage(kCocoaErrorDomain, kPropertyListWriteInvalidError,
                                 "The value couldn't be written as JSON: " + why + ".");
  }

  void Newline(size_t depth) {
    if (!options_.pretty) return;
    out.push_back('\n');
    out.append(depth * 2, ' ');
  }

  void Number(int64_t i) {
    char buf[32];
    // std::to_chars ignores the C locale, so numbers never take a locale's decimal comma.
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
  }

  void Real(double d) {
    if (!std::isfinite(d)) return Fail("a number is not finite");
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
    // to_chars gives the shortest text that reads back exactly, which for 1.0 is "1"; the check
    // below makes that "1.0", while "1e+20" keeps its 'e' and stays as it is.
    out.append(text);
    // Keeps the number a real when read back.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
  }

  void String(const std::string& s) {
    // Text that needs no escape (the most of it) is copied in runs; only
    // text with bytes past ASCII needs the UTF-8 check.
    bool ascii = true;
    for (unsigned char c : s) ascii &= c < 0x80;
    if (!ascii && !IsValidUTF8(s)) return Fail("a string is not valid UTF-8");
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      const char* escape = nullptr;
      switch (c) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        case '\b': escape = "\\b"; break;
        case '\f': escape = "\\f"; break;
        default:
          // Bytes from 0x20 up, those past ASCII included, are copied unchanged; only quotes,
          // backslashes and control characters end a run.
          if (static_cast<unsigned char>(c) >= 0x20) continue;
      }
      // The unescaped run before this character is appended in one piece.
      out.append(s, run, i - run);
      run = i + 1;
      if (escape) {
        out += escape;
      } else {
        out += "\\u00";
        out.push_back(kHex[(c >> 4) & 0x0F]);
        out.push_back(kHex[c & 0x0F]);
      }
    }
    out.append(s, run, s.size() - run);
    out.push_back('"');
  }

  JSONWriteOptions options_;
};

// The offset of the bracket that opens nesting level `level` (1-based).
size_t OffsetOfLevel(std::string_view text, size_t level) {
  // Skips over strings, jumping the character after each backslash, so brackets inside strings are
  // not counted; for "[[1]]" level 2 gives 1, and the result is 0 when the level never opens.
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth == level) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return 0;
}

}  // namespace

Result<Value> ParseJSON(std::string_view text) {
  ValueBuilder builder;
  bool ok = false;
  try {
    // strict=true makes any text after the first value a fault.
    ok = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                         /*strict=*/true);
  } catch (const std::exception& e) {
    // Any exception that escapes the parser is reported as a fault at offset 0.
    builder.Fail(0, e.what());
  }
  // tooDeep leaves error unset, so this Fail records the offset of the bracket that opened the
  // 513th level.
  if (builder.tooDeep) builder.Fail(OffsetOfLevel(text, kMaxDepth + 1), "nested too deeply");
  if (builder.error) return *builder.error;
  // Covers a parse that stopped with neither a recorded fault nor a value.
  if (!ok || !builder.result) {
    return Error::WithMessage(kCocoaErrorDomain, kPropertyListReadCorruptError,
                              "The JSON text is malformed.");
  }
  return std::move(*builder.result);
}

Result<std::string> WriteJSON(const Value& value, JSONWriteOptions options) {
  Writer writer(options);
  writer.Write(value, 0);
  if (writer.error) return *writer.error;
  return std::move(writer.out);
}

}  // namespace platform
