// The SQL functions the query statements call (regular expressions with
// PCRE2, distances on the sphere). The store registers them on every
// connection it opens; queries check a pattern here before they bind it.
#ifndef ORVIK_TOOLS_CLOUD_SQL_FUNCTIONS_H_
#define ORVIK_TOOLS_CLOUD_SQL_FUNCTIONS_H_

#include <sqlite3.h>

#include <optional>
#include <string>

namespace orvik::cloud {

// orvik_regexp(pattern, options, text) and
// orvik_distance(lat1, lon1, lat2, lon2), in radians.
void RegisterQueryFunctions(sqlite3* db);

// Why `pattern` with `options` ("imxs") does not compile; none when it does.
std::optional<std::string> PatternError(const std::string& pattern, const std::string& options);

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_SQL_FUNCTIONS_H_
