// Property lists in binary ("bplist00") and XML form, through libplist.
// Dictionaries keep the order they have in the file.
#ifndef ORVIK_PLATFORM_FOUNDATION_PROPERTY_LIST_H_
#define ORVIK_PLATFORM_FOUNDATION_PROPERTY_LIST_H_

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

enum class PropertyListFormat { kBinary, kXML };

// Reads either form (detected from the bytes). Malformed input gives an error
// in kCocoaErrorDomain with kPropertyListReadCorruptError, never a crash: that
// includes truncated files, broken references, reference cycles, nesting
// deeper than 512 levels and shared objects that would expand without bound.
// Integers are 64-bit signed; an unsigned value beyond that range reads as
// the nearest real. Dates are exact. In XML, a dictionary holding only
// "CF$UID" (the XML form of a UID) reads as an ArchiveRef.
Result<Value> ReadPropertyList(const Data& bytes, PropertyListFormat* formatOut = nullptr);

// Fails (kCocoaErrorDomain, kPropertyListWriteInvalidError) for values a
// property list cannot hold: null, objects, text that is not UTF-8 or holds a
// NUL character, non-finite dates, nesting deeper than 512 levels. Archive
// references are written as UIDs, in XML as {"CF$UID": n} as the platform
// does. The binary form keeps dates exactly; the XML form keeps whole seconds
// (rounded down) and years 1 to 9999.
Result<Data> WritePropertyList(const Value& value, PropertyListFormat format);

}  // namespace platform

#endif  // ORVIK_PLATFORM_FOUNDATION_PROPERTY_LIST_H_
