// Text helpers that count and cut in UTF-16 code units, the unit in which the
// platform's strings measure length. Texts are held as UTF-8 everywhere.
#ifndef ORVIK_PLATFORM_FOUNDATION_TEXT_H_
#define ORVIK_PLATFORM_FOUNDATION_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Invalid UTF-8 bytes count as one code unit each (as U+FFFD would).
size_t UTF16Length(std::string_view utf8);
// The first `units` UTF-16 code units; never splits a surrogate pair (a pair
// that would be cut is left out).
std::string UTF16Prefix(std::string_view utf8, size_t units);
// Code units [from, from+length), clamped to the text.
std::string UTF16Substring(std::string_view utf8, size_t from, size_t length);

std::u16string ToUTF16(std::string_view utf8);
std::string FromUTF16(std::u16string_view utf16);
bool IsValidUTF8(std::string_view text);

std::string ToLower(std::string_view ascii);
std::string ToUpper(std::string_view ascii);
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
// Replaces every occurrence of `from` (non-empty) by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace platform

#endif  // ORVIK_PLATFORM_FOUNDATION_TEXT_H_
