/*
 * Registers two SQLite scalar functions, a PCRE2 regular-expression test and a great-circle
 * distance, and lets callers check a pattern before a query runs. CompilePattern turns a pattern
 * and an option string into either a shared compiled Pattern or an error text. PatternError and
 * orvik_regexp both go through it, so a pattern that PatternError accepts compiles the same way
 * inside a query. orvik_regexp keeps the compiled pattern as SQLite auxiliary data on its first
 * argument, so later rows reuse it.
 */
#include "tools/cloud/sql_functions.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <variant>

namespace orvik::cloud {
namespace {

// A compiled pattern, or why it does not compile.
struct Pattern {
  // Owned by this struct and freed by its destructor; shared_ptr copies keep one compiled pattern
  // alive for the statement's cache.
  pcre2_code* code = nullptr;
  ~Pattern() { pcre2_code_free(code); }
};

std::variant<std::shared_ptr<Pattern>, std::string> CompilePattern(const std::string& pattern,
                                                                   const std::string& options) {
  // PCRE2_MATCH_INVALID_UTF lets a subject with invalid UTF-8 be searched instead of making the
  // match fail with an error.
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  // Each option letter adds one flag, empty options add none, and a repeated letter is harmless.
  // Any other letter ends compilation: "ig" gives "unknown regular expression option g".
  for (char c : options) {
    switch (c) {
      case 'i': flags |= PCRE2_CASELESS; break;
      case 'm': flags |= PCRE2_MULTILINE; break;
      case 'x': flags |= PCRE2_EXTENDED; break;
      case 's': flags |= PCRE2_DOTALL; break;
      default: return std::string("unknown regular expression option ") + c;
    }
  }
  int error = 0;
  PCRE2_SIZE offset = 0;
  auto p = std::make_shared<Pattern>();
  p->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                          &error, &offset, nullptr);
  if (!p->code) {
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(error, text, sizeof text);
    // The offset counts bytes of the pattern, up to where PCRE2 stopped.
    return "invalid regular expression at " + std::to_string(offset) + ": " +
           reinterpret_cast<const char*>(text);
  }
  return p;
}

// orvik_regexp(pattern, options, text): 1 on a match. The compiled pattern
// is kept with the statement, so each row does not compile it again; a
// match that runs away is stopped by PCRE2's match limit and counts as none.
void RegexpFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // NULL, numbers and blobs as the text never match, and the pattern is not compiled for them.
  if (sqlite3_value_type(argv[2]) != SQLITE_TEXT) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  // Slot 0 is tied to the pattern argument, so SQLite keeps the cache across rows only while that
  // argument stays the same.
  auto* cached = static_cast<std::shared_ptr<Pattern>*>(sqlite3_get_auxdata(ctx, 0));
  if (!cached) {
    auto pattern = std::string(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                               static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    auto options = std::string(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                               static_cast<size_t>(sqlite3_value_bytes(argv[1])));
    auto compiled = CompilePattern(pattern, options);
    if (auto* why = std::get_if<std::string>(&compiled)) {
      sqlite3_result_error(ctx, why->c_str(), -1);
      return;
    }
    cached = new std::shared_ptr<Pattern>(std::get<std::shared_ptr<Pattern>>(compiled));
    sqlite3_set_auxdata(ctx, 0, cached, [](void* p) { delete static_cast<std::shared_ptr<Pattern>*>(p); });
    // SQLite may run the destructor before set_auxdata returns, so the pointer is read back
    // instead of reused; a null read-back is reported as out of memory.
    cached = static_cast<std::shared_ptr<Pattern>*>(sqlite3_get_auxdata(ctx, 0));
    if (!cached) {
      sqlite3_result_error_nomem(ctx);
      return;
    }
  }
  pcre2_match_data* match = pcre2_match_data_create_from_pattern((*cached)->code, nullptr);
  int rc = pcre2_match((*cached)->code, sqlite3_value_text(argv[2]),
                       static_cast<PCRE2_SIZE>(sqlite3_value_bytes(argv[2])), 0, 0, match, nullptr);
  pcre2_match_data_free(match);
  // Every negative result counts as no match: PCRE2_ERROR_NOMATCH and errors such as a reached
  // match limit alike.
  sqlite3_result_int(ctx, rc >= 0 ? 1 : 0);
}

// orvik_distance(lat1, lon1, lat2, lon2): radians on the sphere (haversine).
void DistanceFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // A NULL, text or blob argument gives NULL rather than an error.
  for (int i = 0; i < 4; ++i) {
    int t = sqlite3_value_type(argv[i]);
    if (t != SQLITE_INTEGER && t != SQLITE_FLOAT) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  const double rad = M_PI / 180.0;
  double lat1 = sqlite3_value_double(argv[0]) * rad, lon1 = sqlite3_value_double(argv[1]) * rad;
  double lat2 = sqlite3_value_double(argv[2]) * rad, lon2 = sqlite3_value_double(argv[3]) * rad;
  double a = std::pow(std::sin((lat2 - lat1) / 2), 2) +
             std::cos(lat1) * std::cos(lat2) * std::pow(std::sin((lon2 - lon1) / 2), 2);
  // Inputs are degrees and the result is a central angle. Example: (0,0) to (0,90) gives a = 0.5,
  // sqrt 0.7071 and asin π/4, so the result is π/2 ≈ 1.5708. The min keeps rounding near antipodes
  // from pushing asin above 1.
  sqlite3_result_double(ctx, 2 * std::asin(std::min(1.0, std::sqrt(a))));
}

}  // namespace

std::optional<std::string> PatternError(const std::string& pattern, const std::string& options) {
  auto compiled = CompilePattern(pattern, options);
  if (auto* why = std::get_if<std::string>(&compiled)) return *why;
  return std::nullopt;
}

void RegisterQueryFunctions(sqlite3* db) {
  // SQLITE_DETERMINISTIC declares that equal arguments give equal results, which holds for both
  // functions.
  sqlite3_create_function(db, "orvik_regexp", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                          RegexpFunction, nullptr, nullptr);
  sqlite3_create_function(db, "orvik_distance", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                          DistanceFunction, nullptr, nullptr);
}

}  // namespace orvik::cloud
