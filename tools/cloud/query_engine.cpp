/*
 * Turns find requests into SQL filters over stored objects and runs them through the store. A
 * where document arrives either as JSON through FindObjects or as a CQL statement that Cql parses
 * into the same JSON shape. Builder walks it into one parenthesized SQL condition, and each value
 * goes into Sql::binds in the order of its "?". OrderSql writes the ORDER BY part, and Build packs
 * both into a SqlFilter. Sub-queries ($select, $inQuery) run immediately through Builder::run one
 * depth deeper, their results are inlined as bound values, and Run finally asks the store for the
 * page and, when asked, the count.
 */
#include "tools/cloud/query_engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <cctype>
#include <cmath>
#include <memory>
#include <set>
#include <variant>

#include "platform/foundation/civil_time.h"
#include "tools/cloud/sql_functions.h"

namespace orvik::cloud {
namespace {

using json = nlohmann::json;

// Error code used by Bad unless a caller passes another, such as kCodeInvalidKeyName or 139 for
// bad patterns.
constexpr int kCodeInvalidQuery = 102;
// A builder at depth 8 refuses further sub-queries; the top query builds at depth 0 and each run
// adds one, so at most eight levels nest below it.
constexpr int kMaxDepth = 8;
// FindObjects and CloudQuery start from 100 results and cap any requested limit at 1000; skip has
// no cap.
constexpr int64_t kDefaultLimit = 100;
constexpr int64_t kMaxLimit = 1000;
// Radii that turn kilometre and mile distances into radians for $nearSphere, e.g. 100 km gives 100
// / 6371 ≈ 0.0157 radians.
constexpr double kEarthRadiusKm = 6371.0;
constexpr double kEarthRadiusMiles = 3958.8;

// Every query error is an HTTP 400 carrying a numeric code and a message.
CloudError Bad(std::string message, int code = kCodeInvalidQuery) {
  return CloudError{400, code, std::move(message)};
}

// SQL being assembled, with its values in the order of their "?".
struct Sql {
  std::string text;
  std::vector<json> binds;
  // Appends raw SQL; only fixed text, validated names or columns go through here, never user
  // values.
  Sql& add(const std::string& s) {
    text += s;
    return *this;
  }
  // Writes a placeholder and records its value in the same step, so text and binds cannot drift
  // apart.
  Sql& bind(json v) {
    text += "?";
    binds.push_back(std::move(v));
    return *this;
  }
  // Merges a separately built fragment; its placeholders come after the ones already in text, so
  // appending its binds at the end keeps the order right.
  Sql& append(const Sql& other) {
    text += other.text;
    binds.insert(binds.end(), other.binds.begin(), other.binds.end());
    return *this;
  }
};

// A key segment is 1 to 128 characters, starts with a letter and holds only letters, digits and
// underscores, so no double quote or dot can reach the JSON path built from it.
bool ValidSegment(const std::string& s) {
  return !s.empty() && s.size() <= 128 && std::isalpha(static_cast<unsigned char>(s[0])) &&
         std::all_of(s.begin(), s.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
         });
}

// Keeps empty pieces: "a..b" gives {"a", "", "b"} and "" gives {""}, which FieldFor and OrderSql
// then reject as invalid keys.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// Where a key's value is: a field inside the JSON document, or one of the
// columns the server keeps itself.
struct Field {
  // kJSON reads through the JSON path; kId and kTime read the server's own id and time columns.
  enum Kind { kJSON, kId, kTime } kind = kJSON;
  std::string path;    // kJSON: '$."a"."b"'
  std::string column;  // kTime: "o.created" or "o.updated"

  // Writes the expression for the key's value; the JSON path is bound as a parameter rather than
  // spliced into the SQL text.
  void value(Sql& s) const {
    if (kind == kJSON) {
      s.add("json_extract(o.data, ").bind(path).add(")");
    } else {
      s.add(kind == kId ? "o.id" : column);
    }
  }
  // Writes the JSON type name of the value; server columns get a constant, so the same type guards
  // in Compare hold for them. json_type yields NULL for a missing path, which $exists and null
  // equality depend on.
  void type(Sql& s) const {
    if (kind == kJSON) {
      s.add("json_type(o.data, ").bind(path).add(")");
    } else {
      s.add(kind == kId ? "'text'" : "'integer'");
    }
  }
};

// Maps a key to its Field: the three reserved names go to columns, anything else becomes a quoted
// path, e.g. "address.city" gives $."address"."city". One bad segment rejects the whole key.
std::variant<Field, CloudError> FieldFor(const std::string& key) {
  if (key == "objectId") return Field{Field::kId, {}, {}};
  if (key == "createdAt") return Field{Field::kTime, {}, "o.created"};
  if (key == "updatedAt") return Field{Field::kTime, {}, "o.updated"};
  std::string path = "$";
  for (const auto& segment : Split(key, '.')) {
    if (!ValidSegment(segment)) return Bad("Invalid key name: " + key, kCodeInvalidKeyName);
    path += ".\"" + segment + "\"";
  }
  return Field{Field::kJSON, path, {}};
}

// Accepts an ISO text or a {"__type": "Date", "iso": ...} object; anything else, or a text
// ParseISO8601 refuses, gives nullopt.
std::optional<int64_t> DateMs(const json& v) {
  if (v.is_string()) return platform::ParseISO8601(v.get<std::string>(), platform::ISO8601Fraction::kOptional);
  if (v.is_object() && v.value("__type", "") == "Date" && v.contains("iso") && v["iso"].is_string()) {
    return platform::ParseISO8601(v["iso"].get<std::string>(), platform::ISO8601Fraction::kOptional);
  }
  return std::nullopt;
}

bool IsType(const json& v, const char* type) {
  return v.is_object() && v.contains("__type") && v["__type"] == type;
}

// The stored form of a pointer, so that it compares as text with what
// json_extract gives back (both written by this library with sorted keys).
std::optional<json> PointerOf(const json& v) {
  if (!IsType(v, "Pointer") && !IsType(v, "Object")) return std::nullopt;
  if (!v.contains("className") || !v["className"].is_string() || !v.contains("objectId") ||
      !v["objectId"].is_string()) {
    return std::nullopt;
  }
  // An "Object" operand is cut down to the same three keys with "__type" set to "Pointer", so
  // extra fields on it cannot spoil the text comparison.
  return json{{"__type", "Pointer"}, {"className", v["className"]}, {"objectId", v["objectId"]}};
}

// One comparison of the value V (of JSON type T) with an operand. V and T
// are written by the callbacks, as often as needed.
using Emit = std::function<void(Sql&)>;

// Each branch first tests the JSON type through T and only then compares V, so a text "5" never
// matches the number 5. The op is always one of the fixed strings its callers pass. A boolean
// needs no value test because json_type already reports 'true' or 'false'. Null matches both a
// missing key (NULL type) and a stored JSON null. Plain objects and arrays match only when their
// dumped text equals the stored text.
std::optional<CloudError> Compare(Sql& s, const Emit& V, const Emit& T, const std::string& op,
                                  const json& operand) {
  const bool equality = op == "=";
  if (operand.is_string()) {
    s.add("(");
    T(s);
    s.add(" = 'text' AND ");
    V(s);
    s.add(" " + op + " ").bind(operand).add(")");
  } else if (operand.is_number()) {
    s.add("(");
    T(s);
    s.add(" IN ('integer', 'real') AND ");
    V(s);
    s.add(" " + op + " ").bind(operand).add(")");
  } else if (operand.is_boolean()) {
    if (!equality) return Bad("true and false only compare for equality");
    s.add("(");
    T(s);
    s.add(operand.get<bool>() ? " = 'true')" : " = 'false')");
  } else if (operand.is_null()) {
    if (!equality) return Bad("null only compares for equality");
    s.add("(");
    T(s);
    s.add(" IS NULL OR ");
    T(s);
    s.add(" = 'null')");
  } else if (IsType(operand, "Date")) {
    auto ms = DateMs(operand);
    if (!ms) return Bad("a Date needs \"iso\" as yyyy-MM-ddTHH:mm:ss.SSSZ");
    s.add("(");
    T(s);
    s.add(" = 'object' AND json_extract(CASE WHEN ");
    T(s);
    s.add(" = 'object' THEN ");
    V(s);
    s.add(" END, '$.iso') " + op + " ").bind(CloudDateString(*ms)).add(")");
  } else if (auto pointer = PointerOf(operand)) {
    if (!equality) return Bad("pointers only compare for equality");
    s.add("(");
    T(s);
    s.add(" = 'object' AND ");
    V(s);
    s.add(" = ").bind(pointer->dump()).add(")");
  } else if (operand.is_object() && operand.contains("__type")) {
    return Bad("cannot compare with a " + operand["__type"].dump());
  } else {
    if (!equality) return Bad("objects and arrays only compare for equality");
    s.add("(");
    T(s);
    s.add(" IN ('object', 'array') AND ");
    V(s);
    s.add(" = ").bind(operand.dump()).add(")");
  }
  return std::nullopt;
}

// Comparisons with the server's own columns: ids are texts, times dates.
std::optional<CloudError> CompareColumn(Sql& s, const Field& f, const std::string& op,
                                        const json& operand) {
  // objectId compares only with text. The time columns hold milliseconds, so a date operand is
  // converted by DateMs and bound as an integer.
  if (f.kind == Field::kId) {
    if (!operand.is_string()) return Bad("objectId compares with text");
    s.add("(o.id " + op + " ").bind(operand).add(")");
    return std::nullopt;
  }
  auto ms = DateMs(operand);
  if (!ms) return Bad("createdAt and updatedAt compare with dates");
  s.add("(" + f.column + " " + op + " ").bind(*ms).add(")");
  return std::nullopt;
}

// Equality, where a value inside an array field matches too.
std::optional<CloudError> Equals(Sql& s, const Field& f, const json& operand) {
  if (f.kind != Field::kJSON) return CompareColumn(s, f, "=", operand);
  Sql direct;
  if (auto e = Compare(direct, [&](Sql& x) { f.value(x); }, [&](Sql& x) { f.type(x); }, "=", operand)) {
    return e;
  }
  Sql element;
  Compare(element, [](Sql& x) { x.add("j.value"); }, [](Sql& x) { x.add("j.type"); }, "=", operand);
  s.add("(").append(direct).add(" OR (");
  f.type(s);
  s.add(" = 'array' AND EXISTS (SELECT 1 FROM json_each(o.data, ").bind(f.path).add(") AS j WHERE ");
  s.append(element).add(")))");
  return std::nullopt;
}

// An empty list writes the constant 0 and so matches nothing; otherwise values are joined by OR,
// and the first failing value ends the build with its error.
std::optional<CloudError> AnyOf(Sql& s, const Field& f, const json& values) {
  if (values.empty()) {
    s.add("0");
    return std::nullopt;
  }
  s.add("(");
  bool first = true;
  for (const auto& v : values) {
    if (!first) s.add(" OR ");
    first = false;
    if (auto e = Equals(s, f, v)) return e;
  }
  s.add(")");
  return std::nullopt;
}

// Both checks are written as !(in range), so a NaN coordinate fails them too and is refused.
std::optional<std::pair<double, double>> GeoOf(const json& v) {
  if (!IsType(v, "GeoPoint") || !v.contains("latitude") || !v["latitude"].is_number() ||
      !v.contains("longitude") || !v["longitude"].is_number()) {
    return std::nullopt;
  }
  double lat = v["latitude"], lon = v["longitude"];
  if (!(lat >= -90 && lat <= 90) || !(lon >= -180 && lon <= 180)) return std::nullopt;
  return std::make_pair(lat, lon);
}

// A query level: the class, where document, order text ("-a,b"), limit and skip that the store
// applies.
struct Query {
  std::string className;
  json where = json::object();
  std::string order;
  int64_t limit = kDefaultLimit;
  int64_t skip = 0;
};

// Builds the condition for one query level. It keeps the store for $relatedTo and sub-queries, the
// depth for the nesting limit, and any $nearSphere ordering in nearOrder.
class Builder {
 public:
  Builder(CloudStore& store, int depth) : store_(store), depth_(depth) {}

  // The where document as one condition.
  std::optional<CloudError> where(const json& doc, Sql& s) {
    if (!doc.is_object()) return Bad("where must be a JSON object");
    if (doc.empty()) {
      s.add("1");
      return std::nullopt;
    }
    s.add("(");
    bool first = true;
    for (const auto& [key, value] : doc.items()) {
      if (!first) s.add(" AND ");
      first = false;
      if (auto e = entry(key, value, s)) return e;
    }
    s.add(")");
    return std::nullopt;
  }

  // The order to apply: the query's own, else nearest first for $nearSphere.
  Sql nearOrder;

 private:
  // $nor is wrapped as NOT COALESCE(..., 0) so that a NULL result, e.g. from comparing a missing
  // value, counts as no match before the negation and the row is kept. An object value counts as
  // operators when any key starts with "$", and mixing such keys with plain keys is refused. An
  // object with no "$" keys is compared whole by equality.
  std::optional<CloudError> entry(const std::string& key, const json& value, Sql& s) {
    if (key == "$or" || key == "$and" || key == "$nor") {
      if (!value.is_array() || value.empty()) return Bad(key + " needs a non-empty array");
      s.add(key == "$nor" ? "NOT COALESCE((" : "(");
      for (size_t i = 0; i < value.size(); ++i) {
        if (i) s.add(key == "$and" ? " AND " : " OR ");
        if (auto e = where(value[i], s)) return e;
      }
      s.add(key == "$nor" ? "), 0)" : ")");
      return std::nullopt;
    }
    if (key == "$relatedTo") return relatedTo(value, s);
    if (key.starts_with("$")) return Bad("unknown top-level operator " + key);
    auto field = FieldFor(key);
    if (auto* e = std::get_if<CloudError>(&field)) return *e;
    const Field& f = std::get<Field>(field);
    bool operators = value.is_object() && !value.empty() &&
                     std::any_of(value.items().begin(), value.items().end(),
                                 [](const auto& item) { return item.key().starts_with("$"); });
    if (!operators) return Equals(s, f, value);
    for (const auto& [op, operand] : value.items()) {
      if (!op.starts_with("$")) return Bad("cannot mix operators and fields in the constraint on " + key);
    }
    s.add("(");
    bool first = true;
    for (const auto& [op, operand] : value.items()) {
      // $options and the $maxDistance spellings are read by regex and near through the whole
      // operator object; if only they appear, the constraint writes 1.
      if (op == "$options" || op.starts_with("$maxDistance")) continue;  // read with their partner
      if (!first) s.add(" AND ");
      first = false;
      if (auto e = constraint(f, op, operand, value, s)) return e;
    }
    if (first) s.add("1");
    s.add(")");
    return std::nullopt;
  }

  // all is the whole operator object of the key, passed on to regex and near so they can read
  // their partner options.
  std::optional<CloudError> constraint(const Field& f, const std::string& op, const json& operand,
                                       const json& all, Sql& s) {
    static const std::map<std::string, std::string> kComparisons = {
        {"$lt", "<"}, {"$lte", "<="}, {"$gt", ">"}, {"$gte", ">="}};
    if (op == "$eq") return Equals(s, f, operand);
    // The COALESCE makes objects whose field is missing count as not equal, so $ne keeps them.
    if (op == "$ne") {
      s.add("NOT COALESCE(");
      if (auto e = Equals(s, f, operand)) return e;
      s.add(", 0)");
      return std::nullopt;
    }
    if (auto it = kComparisons.find(op); it != kComparisons.end()) {
      if (f.kind != Field::kJSON) return CompareColumn(s, f, it->second, operand);
      // Range operators accept only numbers, texts and Date objects; Compare then adds a type
      // guard so numbers only order against numbers and texts against texts.
      if (operand.is_boolean() || operand.is_null() || operand.is_array() ||
          (operand.is_object() && !IsType(operand, "Date"))) {
        return Bad(op + " compares numbers, texts and dates");
      }
      return Compare(s, [&](Sql& x) { f.value(x); }, [&](Sql& x) { f.type(x); }, it->second, operand);
    }
    if (op == "$in" || op == "$nin" || op == "$all") {
      if (!operand.is_array()) return Bad(op + " needs an array");
      // $all needs every listed value to match through Equals, so an array field must contain each
      // one; an empty list writes 0 and matches nothing.
      if (op == "$all") {
        if (operand.empty()) {
          s.add("0");
          return std::nullopt;
        }
        s.add("(");
        for (size_t i = 0; i < operand.size(); ++i) {
          if (i) s.add(" AND ");
          if (auto e = Equals(s, f, operand[i])) return e;
        }
        s.add(")");
        return std::nullopt;
      }
      if (op == "$nin") s.add("NOT COALESCE(");
      if (auto e = AnyOf(s, f, operand)) return e;
      if (op == "$nin") s.add(", 0)");
      return std::nullopt;
    }
    if (op == "$exists") {
      if (!operand.is_boolean()) return Bad("$exists needs true or false");
      // The server's columns exist on every row, so $exists reduces to the constant 1 or 0.
      if (f.kind != Field::kJSON) {
        s.add(operand.get<bool>() ? "1" : "0");
        return std::nullopt;
      }
      f.type(s);
      s.add(operand.get<bool>() ? " IS NOT NULL" : " IS NULL");
      return std::nullopt;
    }
    if (op == "$size") {
      if (!operand.is_number_integer() || operand.get<int64_t>() < 0) {
        return Bad("$size needs a whole number of 0 or more");
      }
      if (f.kind != Field::kJSON) return Bad("$size applies to arrays");
      s.add("(");
      f.type(s);
      // json_array_length reads the array at the bound path, and the type test keeps non-arrays
      // out.
      s.add(" = 'array' AND json_array_length(o.data, ").bind(f.path).add(") = ").bind(operand).add(")");
      return std::nullopt;
    }
    if (op == "$regex") return regex(f, operand, all, s);
    if (op == "$select" || op == "$dontSelect") return select(f, op, operand, s);
    if (op == "$inQuery" || op == "$notInQuery") return inQuery(f, op, operand, s);
    if (op == "$nearSphere") return near(f, operand, all, s);
    if (op == "$within") return within(f, operand, s);
    return Bad("unknown operator " + op);
  }

  // Options come from a sibling $options key and default to empty. PatternError checks the pattern
  // with them, and its message is returned with code 139. objectId passes because its type reads
  // as 'text'; the time columns are refused.
  std::optional<CloudError> regex(const Field& f, const json& operand, const json& all, Sql& s) {
    if (!operand.is_string()) return Bad("$regex needs a text");
    std::string options;
    if (all.contains("$options")) {
      if (!all["$options"].is_string()) return Bad("$options needs a text");
      options = all["$options"];
    }
    if (auto why = PatternError(operand, options)) return Bad(*why, 139);
    if (f.kind == Field::kTime) return Bad("$regex applies to texts");
    s.add("(");
    f.type(s);
    s.add(" = 'text' AND orvik_regexp(").bind(operand).add(", ").bind(options).add(", ");
    f.value(s);
    s.add("))");
    return std::nullopt;
  }

  // Reads a nested query spec into out. The depth check happens first, so a too-deep nesting fails
  // before anything runs. Sub-queries start with limit -1 instead of 100, and only a negative skip
  // is refused.
  std::optional<CloudError> subquery(const json& spec, const char* what, Query* out) {
    if (depth_ >= kMaxDepth) return Bad("queries nest too deeply");
    if (!spec.is_object() || !spec.contains("className") || !spec["className"].is_string()) {
      return Bad(std::string(what) + " needs a query with a className");
    }
    out->className = spec["className"];
    out->where = spec.value("where", json::object());
    out->limit = -1;
    if (spec.contains("limit")) {
      if (!spec["limit"].is_number_integer()) return Bad("a sub-query's limit must be a whole number");
      out->limit = spec["limit"];
    }
    if (spec.contains("skip")) {
      if (!spec["skip"].is_number_integer() || spec["skip"].get<int64_t>() < 0) {
        return Bad("a sub-query's skip must be a whole number");
      }
      out->skip = spec["skip"];
    }
    if (spec.contains("order")) {
      if (!spec["order"].is_string()) return Bad("a sub-query's order must be a text");
      out->order = spec["order"];
    }
    return std::nullopt;
  }

  // Defined after Build, which it calls; Build in turn constructs a Builder.
  std::optional<CloudError> run(const Query& q, std::vector<StoredObject>* out);

  // Runs the inner query now and inlines the key's value from each found object. The dotted key is
  // walked through the object's JSON, and a missing or null value is skipped. createdAt and
  // updatedAt are rewrapped as Date objects so that Equals on a date field can read them. FieldFor
  // here only validates the key.
  std::optional<CloudError> select(const Field& f, const std::string& op, const json& operand, Sql& s) {
    if (!operand.is_object() || !operand.contains("key") || !operand["key"].is_string() ||
        !operand.contains("query")) {
      return Bad(op + " needs {\"query\", \"key\"}");
    }
    Query q;
    if (auto e = subquery(operand["query"], op.c_str(), &q)) return e;
    std::vector<StoredObject> found;
    if (auto e = run(q, &found)) return e;
    const std::string key = operand["key"];
    auto sourceField = FieldFor(key);
    if (auto* e = std::get_if<CloudError>(&sourceField)) return *e;
    json values = json::array();
    for (const auto& o : found) {
      json j = ObjectToJSON(o);
      json v = j;
      for (const auto& segment : Split(key, '.')) {
        v = v.is_object() && v.contains(segment) ? v[segment] : json();
      }
      if (key == "createdAt" || key == "updatedAt") v = {{"__type", "Date"}, {"iso", j[key]}};
      if (!v.is_null()) values.push_back(v);
    }
    if (op == "$dontSelect") s.add("NOT COALESCE(");
    if (auto e = AnyOf(s, f, values)) return e;
    if (op == "$dontSelect") s.add(", 0)");
    return std::nullopt;
  }

  // Matches fields holding a pointer to any object the inner query finds. An empty result writes
  // 0, so $inQuery then matches nothing and $notInQuery, through NOT COALESCE(0, 0), matches
  // everything.
  std::optional<CloudError> inQuery(const Field& f, const std::string& op, const json& operand, Sql& s) {
    Query q;
    if (auto e = subquery(operand, op.c_str(), &q)) return e;
    std::vector<StoredObject> found;
    if (auto e = run(q, &found)) return e;
    json pointers = json::array();
    for (const auto& o : found) {
      pointers.push_back({{"__type", "Pointer"}, {"className", o.className}, {"objectId", o.objectId}});
    }
    if (op == "$notInQuery") s.add("NOT COALESCE(");
    if (auto e = AnyOf(s, f, pointers)) return e;
    if (op == "$notInQuery") s.add(", 0)");
    return std::nullopt;
  }

  // Reads the parent object while the SQL is built and collects the ids from the "objects" array
  // of its key; a member without objectId contributes "". A missing parent, key or array writes 0,
  // so nothing matches.
  std::optional<CloudError> relatedTo(const json& value, Sql& s) {
    if (!value.is_object() || !value.contains("key") || !value["key"].is_string() ||
        !value.contains("object")) {
      return Bad("$relatedTo needs {\"object\", \"key\"}");
    }
    auto parent = PointerOf(value["object"]);
    if (!parent) return Bad("$relatedTo needs a pointer to the object");
    json ids = json::array();
    if (auto o = store_.get((*parent)["className"], (*parent)["objectId"])) {
      const std::string key = value["key"];
      if (o->data.contains(key) && o->data[key].is_object() && o->data[key].contains("objects")) {
        for (const auto& member : o->data[key]["objects"]) ids.push_back(member.value("objectId", ""));
      }
    }
    if (ids.empty()) {
      s.add("0");
      return std::nullopt;
    }
    s.add("o.id IN (");
    for (size_t i = 0; i < ids.size(); ++i) s.add(i ? ", " : "").bind(ids[i]);
    s.add(")");
    return std::nullopt;
  }

  // The distance expression from a point to the field's point.
  void distance(const Field& f, double lat, double lon, Sql& s) {
    // Binds the query point and the paths of the field's latitude and longitude, e.g.
    // $."loc".latitude.
    s.add("orvik_distance(").bind(lat).add(", ").bind(lon).add(", json_extract(o.data, ");
    s.bind(f.path + ".latitude").add("), json_extract(o.data, ").bind(f.path + ".longitude").add("))");
  }

  // Every $maxDistance spelling is turned into radians, e.g. 10 miles gives 10 / 3958.8 ≈ 0.00253.
  // When several are present, the last one in this list wins. Without any, only the GeoPoint type
  // test filters.
  std::optional<CloudError> near(const Field& f, const json& operand, const json& all, Sql& s) {
    auto point = GeoOf(operand);
    if (!point || f.kind != Field::kJSON) return Bad("$nearSphere needs a GeoPoint on a field");
    std::optional<double> maxRadians;
    for (const auto& [name, factor] : {std::pair<const char*, double>{"$maxDistance", 1.0},
                                       {"$maxDistanceInRadians", 1.0},
                                       {"$maxDistanceInKilometers", 1.0 / kEarthRadiusKm},
                                       {"$maxDistanceInMiles", 1.0 / kEarthRadiusMiles}}) {
      if (!all.contains(name)) continue;
      if (!all[name].is_number() || all[name].get<double>() < 0) return Bad(std::string(name) + " needs a distance of 0 or more");
      maxRadians = all[name].get<double>() * factor;
    }
    s.add("(json_extract(o.data, ").bind(f.path + ".__type").add(") = 'GeoPoint'");
    if (maxRadians) {
      s.add(" AND ");
      distance(f, point->first, point->second, s);
      s.add(" <= ").bind(*maxRadians);
    }
    s.add(")");
    // nearOrder is replaced each time, so with several $nearSphere constraints the last one built
    // sets the order.
    nearOrder = Sql{};
    distance(f, point->first, point->second, nearOrder);
    return std::nullopt;
  }

  // BETWEEN is inclusive, so points on the box edges match. The corners must be ordered south-west
  // before north-east in both latitude and longitude.
  std::optional<CloudError> within(const Field& f, const json& operand, Sql& s) {
    if (!operand.is_object() || !operand.contains("$box") || !operand["$box"].is_array() ||
        operand["$box"].size() != 2) {
      return Bad("$within needs {\"$box\": [south-west, north-east]}");
    }
    auto sw = GeoOf(operand["$box"][0]);
    auto ne = GeoOf(operand["$box"][1]);
    if (!sw || !ne || f.kind != Field::kJSON) return Bad("$box needs two GeoPoints on a field");
    if (sw->first > ne->first) return Bad("the south-west corner of a $box must be south of its north-east corner");
    if (sw->second > ne->second) return Bad("a $box may not cross the 180th meridian");
    s.add("(json_extract(o.data, ").bind(f.path + ".__type").add(") = 'GeoPoint' AND ");
    s.add("json_extract(o.data, ").bind(f.path + ".latitude").add(") BETWEEN ").bind(sw->first).add(" AND ").bind(ne->first);
    s.add(" AND json_extract(o.data, ").bind(f.path + ".longitude").add(") BETWEEN ").bind(sw->second).add(" AND ").bind(ne->second);
    s.add(")");
    return std::nullopt;
  }

  CloudStore& store_;
  int depth_;
};

// "-score,name" gives score DESC, name ASC. An empty order adds nothing, and a trailing comma
// yields an empty key that FieldFor rejects.
std::optional<CloudError> OrderSql(const std::string& order, Sql& s) {
  if (order.empty()) return std::nullopt;
  bool first = true;
  for (auto key : Split(order, ',')) {
    bool descending = key.starts_with("-");
    if (descending) key.erase(0, 1);
    auto field = FieldFor(key);
    if (auto* e = std::get_if<CloudError>(&field)) return *e;
    if (!first) s.add(", ");
    first = false;
    std::get<Field>(field).value(s);
    s.add(descending ? " DESC" : " ASC");
  }
  return std::nullopt;
}

// The SQL for a query; the store runs it.
std::optional<CloudError> Build(CloudStore& store, const Query& q, int depth, SqlFilter* filter) {
  if (!ValidClassName(q.className) && q.className != "_Follower" && q.className != "_Followee") {
    return Bad("Invalid class name: " + q.className, kCodeInvalidClassName);
  }
  Builder builder(store, depth);
  Sql where;
  if (auto e = builder.where(q.where, where)) return e;
  Sql order;
  if (auto e = OrderSql(q.order, order)) return e;
  if (order.text.empty() && !builder.nearOrder.text.empty()) order = builder.nearOrder;
  filter->where = where.text;
  filter->binds = where.binds;
  filter->order = order.text;
  filter->orderBinds = order.binds;
  return std::nullopt;
}

// The sub-query is built one depth deeper and fetched with its own limit and skip.
std::optional<CloudError> Builder::run(const Query& q, std::vector<StoredObject>* out) {
  SqlFilter filter;
  if (auto e = Build(store_, q, depth_ + 1, &filter)) return e;
  *out = store_.select(q.className, filter, q.limit, q.skip);
  return std::nullopt;
}

// Absent gives nullopt. A JSON integer passes as it is, negatives included, for the caller to
// reject. Digit-only text of at most nine characters is parsed, so "25" gives 25. Anything else,
// such as "1e3" or "-5", gives -1, which callers report as an error. The nine-character limit
// keeps stoll far from overflow.
std::optional<int64_t> WholeNumber(const json& params, const char* name) {
  if (!params.contains(name)) return std::nullopt;
  const json& v = params[name];
  if (v.is_number_integer()) return v.get<int64_t>();
  if (!v.is_string()) return -1;
  const std::string text = v;
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit)) return -1;
  return std::stoll(text);
}

// Only 1, "1", true and "true" count as set.
bool Flag(const json& params, const char* name) {
  if (!params.contains(name)) return false;
  const json& v = params[name];
  return v == 1 || v == "1" || v == true || v == "true";
}

// A limit of 0 skips fetching rows, so a count-only query costs only the count. The count uses the
// same filter without limit or skip.
Answer Run(CloudStore& store, const Query& q, const json& params, bool count) {
  SqlFilter filter;
  if (auto e = Build(store, q, 0, &filter)) return ErrorAnswer(*e);
  json answer = json::object();
  json results = json::array();
  if (q.limit != 0) {
    for (const auto& o : store.select(q.className, filter, q.limit, q.skip)) {
      json j = ObjectToWireJSON(o);
      ShapeObject(store, j, params);
      results.push_back(std::move(j));
    }
  }
  answer["results"] = std::move(results);
  if (count) answer["count"] = store.count(q.className, filter);
  return {200, answer};
}

// ---- CQL ------------------------------------------------------------------

struct Token {
  enum Kind { kWord, kNumber, kText, kSymbol, kPlaceholder, kEnd } kind = kEnd;
  std::string text;
};

// Parses a statement of the form select count(*) | * | keys from Class [where expr] [order by k
// [asc|desc], ...] [limit n[, m]]. The statement becomes a Query whose where is the same JSON the
// REST path takes. Tokens are made once, then consumed left to right through at_.
class Cql {
 public:
  Cql(std::string text, json pvalues) : text_(std::move(text)), pvalues_(std::move(pvalues)) {}

  // "limit 10, 20" sets skip 10 and limit 20. The statement must end after its clauses, and every
  // pvalue must be used by a "?".
  std::optional<CloudError> parse(Query* q, bool* count, std::string* keys) {
    if (auto e = tokenize()) return e;
    if (!word("select")) return fail("a statement starts with select");
    if (word("count")) {
      if (!symbol("(") || !symbol("*") || !symbol(")")) return fail("count(*) expected");
      *count = true;
    } else if (symbol("*")) {
    } else {
      do {
        if (peek().kind != Token::kWord) return fail("a key expected");
        *keys += (keys->empty() ? "" : ",") + next().text;
      } while (symbol(","));
    }
    if (!word("from")) return fail("from expected");
    if (peek().kind != Token::kWord) return fail("a class name expected");
    q->className = next().text;
    if (word("where")) {
      auto w = expression();
      if (auto* e = std::get_if<CloudError>(&w)) return *e;
      q->where = std::get<json>(w);
    }
    if (word("order")) {
      if (!word("by")) return fail("order by expected");
      do {
        if (peek().kind != Token::kWord) return fail("a key expected after order by");
        std::string key = next().text;
        if (word("desc")) {
          key = "-" + key;
        } else {
          word("asc");
        }
        q->order += (q->order.empty() ? "" : ",") + key;
      } while (symbol(","));
    }
    if (word("limit")) {
      auto first = integer();
      if (!first) return fail("limit takes whole numbers");
      if (symbol(",")) {
        auto second = integer();
        if (!second) return fail("limit takes whole numbers");
        q->skip = *first;
        q->limit = *second;
      } else {
        q->limit = *first;
      }
    }
    if (peek().kind != Token::kEnd) return fail("unexpected \"" + peek().text + "\"");
    if (used_ != pvalues_.size()) return Bad("the statement has fewer ? than pvalues has values");
    return std::nullopt;
  }

 private:
  CloudError fail(const std::string& why) { return Bad("cql: " + why); }

  // Words may hold dots, so "a.b" stays one key. A minus directly before a digit starts a number.
  // Texts use ' or " and a doubled quote stands for one. Symbols are tried longest first so "<="
  // is not read as "<".
  std::optional<CloudError> tokenize() {
    size_t i = 0;
    while (i < text_.size()) {
      char c = text_[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t start = i;
        while (i < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[i])) || text_[i] == '_' || text_[i] == '.')) ++i;
        tokens_.push_back({Token::kWord, text_.substr(start, i - start)});
      } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && i + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[i + 1])))) {
        size_t start = i++;
        while (i < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[i])) || text_[i] == '.')) ++i;
        tokens_.push_back({Token::kNumber, text_.substr(start, i - start)});
      } else if (c == '\'' || c == '"') {
        std::string value;
        ++i;
        while (true) {
          if (i >= text_.size()) return fail("a text is not closed");
          if (text_[i] == c) {
            if (i + 1 < text_.size() && text_[i + 1] == c) {
              value += c;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          value += text_[i++];
        }
        tokens_.push_back({Token::kText, value});
      } else if (c == '?') {
        tokens_.push_back({Token::kPlaceholder, "?"});
        ++i;
      } else {
        static const char* kSymbols[] = {"<=", ">=", "!=", "<>", "=", "<", ">", "(", ")", ",", "*"};
        bool matched = false;
        for (const char* sym : kSymbols) {
          if (text_.compare(i, std::strlen(sym), sym) == 0) {
            tokens_.push_back({Token::kSymbol, sym});
            i += std::strlen(sym);
            matched = true;
            break;
          }
        }
        if (!matched) return fail(std::string("unexpected character '") + c + "'");
      }
    }
    return std::nullopt;
  }

  // Past the last token, a static kEnd token is returned, so lookahead never reads out of range.
  const Token& peek() const {
    static const Token kEnd;
    return at_ < tokens_.size() ? tokens_[at_] : kEnd;
  }
  Token next() { return at_ < tokens_.size() ? tokens_[at_++] : Token{}; }
  static std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // Keywords match whatever their case, but a word is consumed only when it matches.
  bool word(const char* w) {
    if (peek().kind == Token::kWord && Lower(peek().text) == w) {
      ++at_;
      return true;
    }
    return false;
  }
  bool symbol(const char* sym) {
    if (peek().kind == Token::kSymbol && peek().text == sym) {
      ++at_;
      return true;
    }
    return false;
  }
  // Accepts only unsigned, undotted numbers of at most nine digits, so stoll cannot overflow.
  std::optional<int64_t> integer() {
    if (peek().kind != Token::kNumber || peek().text.find('.') != std::string::npos ||
        peek().text.starts_with("-") || peek().text.size() > 9) {
      return std::nullopt;
    }
    return std::stoll(next().text);
  }

  // Numbers with a dot become doubles. Longer than 18 characters is refused so stoll stays in
  // range. Each "?" takes the next pvalue in order.
  std::variant<json, CloudError> value() {
    Token t = next();
    switch (t.kind) {
      case Token::kText: return json(t.text);
      case Token::kNumber:
        if (t.text.find('.') != std::string::npos) return json(std::stod(t.text));
        if (t.text.size() > 18) return fail("number too large: " + t.text);
        return json(std::stoll(t.text));
      case Token::kPlaceholder:
        if (!pvalues_.is_array() || used_ >= pvalues_.size()) return fail("more ? than pvalues has values");
        return pvalues_[used_++];
      case Token::kWord: {
        std::string w = Lower(t.text);
        if (w == "true") return json(true);
        if (w == "false") return json(false);
        if (w == "null") return json(nullptr);
        return fail("a value expected, not " + t.text);
      }
      default: return fail("a value expected");
    }
  }

  // OR joins conjunctions, so AND binds tighter: "a = 1 or b = 2 and c = 3" gives {"$or": [a,
  // {"$and": [b, c]}]}. A single term is returned unwrapped.
  std::variant<json, CloudError> expression() {
    std::vector<json> terms;
    do {
      auto t = conjunction();
      if (auto* e = std::get_if<CloudError>(&t)) return *e;
      terms.push_back(std::get<json>(t));
    } while (word("or"));
    if (terms.size() == 1) return terms[0];
    return json{{"$or", terms}};
  }

  std::variant<json, CloudError> conjunction() {
    std::vector<json> factors;
    do {
      auto f = factor();
      if (auto* e = std::get_if<CloudError>(&f)) return *e;
      factors.push_back(std::get<json>(f));
    } while (word("and"));
    if (factors.size() == 1) return factors[0];
    return json{{"$and", factors}};
  }

  // Escapes regex metacharacters so that text from LIKE matches literally.
  static std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
      out += c;
    }
    return out;
  }

  // A key is followed by an operator, in, like, or is; a leading not negates the whole factor
  // through $nor.
  std::variant<json, CloudError> factor() {
    if (symbol("(")) {
      auto e = expression();
      if (std::holds_alternative<CloudError>(e)) return e;
      if (!symbol(")")) return fail(") expected");
      return e;
    }
    if (word("not")) {
      auto f = factor();
      if (auto* e = std::get_if<CloudError>(&f)) return *e;
      // Not as $nor: none of the one condition.
      return json{{"$nor", json::array({std::get<json>(f)})}};
    }
    if (peek().kind != Token::kWord) return fail("a key expected");
    std::string key = next().text;
    bool negated = word("not");
    if (word("in")) {
      if (!symbol("(")) return fail("( expected after in");
      json values = json::array();
      do {
        auto v = value();
        if (auto* e = std::get_if<CloudError>(&v)) return *e;
        values.push_back(std::get<json>(v));
      } while (symbol(","));
      if (!symbol(")")) return fail(") expected");
      return json{{key, {{negated ? "$nin" : "$in", values}}}};
    }
    if (word("like")) {
      Token pattern = next();
      if (pattern.kind != Token::kText) return fail("like takes a text");
      std::string p = pattern.text;
      // Only a leading or trailing % is allowed: "%abc" gives "abc$", "abc%" gives "^abc", and
      // "abc" gives "^abc$". A lone "%" counts as leading only, so its empty inner text gives "$",
      // which matches any text.
      bool starts = p.starts_with("%"), ends = p.ends_with("%") && p.size() > 1;
      std::string inner = p.substr(starts ? 1 : 0, p.size() - (starts ? 1 : 0) - (ends ? 1 : 0));
      if (inner.find('%') != std::string::npos || inner.find('_') != std::string::npos) {
        return fail("like takes % only at the start and the end");
      }
      std::string regex = (starts ? "" : "^") + Escape(inner) + (ends ? "" : "$");
      json constraint = {{key, {{"$regex", regex}}}};
      if (negated) return json{{"$nor", json::array({constraint})}};
      return constraint;
    }
    if (negated) return fail("in or like expected after not");
    // "is null" becomes {"$exists": false} and "is not null" becomes {"$exists": true}.
    if (word("is")) {
      bool isNot = word("not");
      if (!word("null")) return fail("null expected after is");
      return json{{key, {{"$exists", isNot}}}};
    }
    if (peek().kind != Token::kSymbol) return fail("an operator expected after " + key);
    std::string op = next().text;
    auto v = value();
    if (auto* e = std::get_if<CloudError>(&v)) return *e;
    static const std::map<std::string, std::string> kOps = {
        {"=", "$eq"}, {"!=", "$ne"}, {"<>", "$ne"}, {"<", "$lt"}, {"<=", "$lte"}, {">", "$gt"}, {">=", "$gte"}};
    auto it = kOps.find(op);
    if (it == kOps.end()) return fail("unknown operator " + op);
    return json{{key, {{it->second, std::get<json>(v)}}}};
  }

  std::string text_;
  json pvalues_;
  std::vector<Token> tokens_;
  size_t at_ = 0;
  // Counts the pvalues consumed, checked against their total at the end of parse.
  size_t used_ = 0;
};

}  // namespace

// where arrives as JSON text; the parse does not throw, and a discarded or non-object result is
// refused. limit is capped at 1000.
Answer FindObjects(CloudStore& store, const std::string& className, const json& params) {
  Query q;
  q.className = className;
  if (params.contains("where")) {
    if (!params["where"].is_string()) return ErrorAnswer(Bad("where must be a JSON object"));
    q.where = json::parse(params["where"].get<std::string>(), nullptr, false);
    if (!q.where.is_object()) return ErrorAnswer(Bad("where must be a JSON object"));
  }
  auto limit = WholeNumber(params, "limit");
  auto skip = WholeNumber(params, "skip");
  if ((limit && *limit < 0) || (skip && *skip < 0)) {
    return ErrorAnswer(Bad("limit and skip must be whole numbers"));
  }
  q.limit = std::min(limit.value_or(kDefaultLimit), kMaxLimit);
  q.skip = skip.value_or(0);
  if (params.contains("order")) {
    if (!params["order"].is_string()) return ErrorAnswer(Bad("order must be a text"));
    q.order = params["order"];
  }
  return Run(store, q, params, Flag(params, "count"));
}

// pvalues may be a JSON array or text holding one. count(*) forces limit 0 so only the count is
// computed. Selected keys are passed to Run as a "keys" shaping parameter. Without count(*), count
// is the number of results returned.
Answer CloudQuery(CloudStore& store, const json& params) {
  if (!params.contains("cql") || !params["cql"].is_string() || params["cql"].get<std::string>().empty()) {
    return ErrorAnswer(Bad("cql can not be nil"));
  }
  json pvalues = json::array();
  if (params.contains("pvalues")) {
    pvalues = params["pvalues"].is_string()
                  ? json::parse(params["pvalues"].get<std::string>(), nullptr, false)
                  : params["pvalues"];
    if (!pvalues.is_array()) return ErrorAnswer(Bad("pvalues must be a JSON array"));
  }
  Query q;
  q.limit = kDefaultLimit;
  bool count = false;
  std::string keys;
  Cql cql(params["cql"], pvalues);
  if (auto e = cql.parse(&q, &count, &keys)) return ErrorAnswer(*e);
  if (q.limit < 0 || q.skip < 0) return ErrorAnswer(Bad("limit and skip must be whole numbers"));
  q.limit = std::min(q.limit, kMaxLimit);
  if (count) q.limit = 0;
  json shape = json::object();
  if (!keys.empty()) shape["keys"] = keys;
  Answer answer = Run(store, q, shape, count);
  if (answer.status == 200) {
    answer.body["className"] = q.className;
    if (!count) answer.body["count"] = answer.body["results"].size();
  }
  return answer;
}

// Only GET requests on these three paths are answered; any other request gives nullopt.
std::optional<Answer> RouteQueries(CloudStore& store, const std::string& method,
                                   const std::string& path, const json& params) {
  if (method != "GET") return std::nullopt;
  if (path == "cloudQuery") return CloudQuery(store, params);
  if (path == "classes/_Follower") return FindObjects(store, "_Follower", params);
  if (path == "classes/_Followee") return FindObjects(store, "_Followee", params);
  return std::nullopt;
}


}  // namespace orvik::cloud
