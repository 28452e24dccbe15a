/*
 * Builds a URL query string from a parameter dictionary. Flatten walks nested dictionaries and
 * arrays into bracketed key paths, each paired with a leaf value. AVQueryDescription renders each
 * leaf as text. Both key and text are percent-escaped with the kEscaped set, and the pairs are
 * joined with "&".
 */
#include "cloud/http/av_query_string.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"

namespace orvik {

namespace {

using Pair = std::pair<std::string, const platform::Value*>;

// ":/?&=;+!@#$()~" plus what may never appear bare in a URL.
constexpr std::string_view kEscaped = ":/?&=;+!@#$()~ \"%<>\\^`{|}";

void Flatten(const std::string& key, const platform::Value& value, std::vector<Pair>& out) {
  if (const auto* dict = value.dictionaryIf()) {
    std::vector<const platform::Dictionary::Entry*> entries;
    for (const auto& entry : *dict) entries.push_back(&entry);
    // Case-insensitive order; the sort is stable, so keys that are equal apart from case keep the
    // dictionary's order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
      return platform::ToLower(a->first) < platform::ToLower(b->first);
    });
    for (const auto* entry : entries) {
      // Example: {"b": 1, "A": {"c": [2, 3]}} yields A[c][]=2, A[c][]=3, b=1. An empty dictionary
      // or array yields no pair at all.
      Flatten(key.empty() ? entry->first : key + "[" + entry->first + "]", entry->second, out);
    }
  } else if (const auto* array = value.arrayIf()) {
    for (const auto& element : *array) Flatten(key + "[]", element, out);
  } else {
    // Stores a pointer into `parameters`, which must outlive the pair list.
    out.emplace_back(key, &value);
  }
}

}  // namespace

std::string AVPercentEscapedQueryStringPairMemberFromStringWithEncoding(std::string_view text) {
  return platform::PercentEscape(text, kEscaped);
}

std::string AVQueryDescription(const platform::Value& value) {
  switch (value.type()) {
    case platform::Value::Type::kString:
      return value.asString();
    case platform::Value::Type::kBoolean:
      return value.asBoolean() ? "1" : "0";
    case platform::Value::Type::kInteger:
      return std::to_string(value.asInteger());
    case platform::Value::Type::kReal: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", value.asReal());
      // The shortest text that reads back as the same number.
      for (int precision = 1; precision <= 17; ++precision) {
        char shorter[40];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, value.asReal());
        if (std::strtod(shorter, nullptr) == value.asReal()) return shorter;
      }
      return buf;
    }
    default: {
      // Arrays, dictionaries and any other type go out as compact JSON, or as the debug text if
      // writing fails.
      auto json = platform::WriteJSON(value, {.pretty = false, .lenient = true});
      return json ? *json : value.debugString();
    }
  }
}

std::string AVQueryStringFromParametersWithEncoding(const platform::Value& parameters,
                                                    std::string_view /*encoding*/) {
  std::vector<Pair> pairs;
  if (parameters.isDictionary()) {
    Flatten("", parameters, pairs);
  } else if (!parameters.isNull()) {
    return {};
  }
  std::string out;
  for (const auto& [field, value] : pairs) {
    if (!out.empty()) out += "&";
    out += AVPercentEscapedQueryStringPairMemberFromStringWithEncoding(field);
    // A null leaf emits its key alone, without "=".
    if (!value->isNull()) {
      out += "=";
      out += AVPercentEscapedQueryStringPairMemberFromStringWithEncoding(AVQueryDescription(*value));
    }
  }
  return out;
}

}  // namespace orvik
