/*
 * Implements the ordered, case-insensitive header list. Every operation walks the vector with
 * EqualsIgnoreCase, so each costs time linear in the number of fields, and duplicate names are
 * allowed.
 */
#include "platform/net/url_request.h"

#include "platform/net/url_parts.h"

namespace platform {

using net_internal::EqualsIgnoreCase;

// Goes through add, so {"Accept", "a"}, {"accept", "b"} stores two fields, both spelled "Accept".
HTTPHeaders::HTTPHeaders(std::initializer_list<Field> fields) {
  for (const auto& [name, value] : fields) add(name, value);
}

// Joins in insertion order: fields "X-A: 1" and "x-a: 2" give "1, 2". An empty value still adds a
// ", " part.
std::optional<std::string> HTTPHeaders::get(std::string_view name) const {
  std::optional<std::string> result;
  for (const auto& [n, v] : fields_) {
    if (!EqualsIgnoreCase(n, name)) continue;
    if (result) {
      *result += ", ";
      *result += v;
    } else {
      result = v;
    }
  }
  return result;
}

std::vector<std::string> HTTPHeaders::all(std::string_view name) const {
  std::vector<std::string> result;
  for (const auto& [n, v] : fields_) {
    if (EqualsIgnoreCase(n, name)) result.push_back(v);
  }
  return result;
}

bool HTTPHeaders::contains(std::string_view name) const {
  for (const auto& field : fields_) {
    if (EqualsIgnoreCase(field.first, name)) return true;
  }
  return false;
}

// Overwrites the first match in place and erases the later ones, keeping the stored spelling. For
// example [A:1, B:2, a:3] with set("A", "9") becomes [A:9, B:2]. The erase returns the next
// iterator, so the walk continues without skipping a field.
void HTTPHeaders::set(std::string_view name, std::string value) {
  bool placed = false;
  for (auto it = fields_.begin(); it != fields_.end();) {
    if (!EqualsIgnoreCase(it->first, name)) {
      ++it;
    } else if (!placed) {
      it->second = std::move(value);
      placed = true;
      ++it;
    } else {
      it = fields_.erase(it);
    }
  }
  if (!placed) fields_.emplace_back(std::string(name), std::move(value));
}

void HTTPHeaders::add(std::string name, std::string value) {
  // Keep the spelling already in use so the wire shows one form per name.
  for (const auto& field : fields_) {
    if (EqualsIgnoreCase(field.first, name)) {
      name = field.first;
      break;
    }
  }
  fields_.emplace_back(std::move(name), std::move(value));
}

bool HTTPHeaders::remove(std::string_view name) {
  // std::erase_if returns how many fields it removed, so any removal gives true.
  return std::erase_if(fields_, [&](const Field& f) { return EqualsIgnoreCase(f.first, name); }) > 0;
}

}  // namespace platform
