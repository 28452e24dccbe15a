// Flattening of request parameters into a query string, the form the cloud
// REST interface reads: keys sorted, nested dictionaries as "a[b]", arrays as
// "a[]", and the escaping that keeps "[", "]" and "." readable.
#ifndef ORVIK_CLOUD_HTTP_AV_QUERY_STRING_H_
#define ORVIK_CLOUD_HTTP_AV_QUERY_STRING_H_

#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace orvik {

// Escapes ":/?&=;+!@#$()~", the characters the URL syntax forbids, and every
// byte outside printable ASCII; leaves "[", "]" and "." alone.
std::string AVPercentEscapedQueryStringPairMemberFromStringWithEncoding(std::string_view text);

// `encoding` is the IANA name of the text encoding; only UTF-8 is used.
std::string AVQueryStringFromParametersWithEncoding(const platform::Value& parameters,
                                                    std::string_view encoding = "utf-8");

// The text a value shows as a query member: strings as they are, numbers in
// their shortest form, booleans as 1 or 0.
std::string AVQueryDescription(const platform::Value& value);

}  // namespace orvik

#endif  // ORVIK_CLOUD_HTTP_AV_QUERY_STRING_H_
