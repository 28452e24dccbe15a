// Property lists in binary ("bplist00") and XML form, through libplist.
// Dictionaries keep the order they have in the file.
#ifndef ORVIK_PLATFORM_FOUNDATION_PROPERTY_LIST_H_
#define ORVIK_PLATFORM_FOUNDATION_PROPERTY_LIST_H_

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

enum class PropertyListFormat { kBinary, kXML };

// Reads either form (detected from the bytes). Malformed input gives an error
// in kCocoaErrorDomain with kPropertyListReadCorruptError, never a crash.
Result<Value> ReadPropertyList(const Data& bytes, PropertyListFormat* formatOut = nullptr);

// Fails for values a property list cannot hold (null, objects).
// Archive references are written as UIDs (binary form only).
Result<Data> WritePropertyList(const Value& value, PropertyListFormat format);

}  // namespace platform

#endif  // ORVIK_PLATFORM_FOUNDATION_PROPERTY_LIST_H_
