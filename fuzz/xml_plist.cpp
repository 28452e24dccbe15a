// Property lists from pasteboards and files of other apps, XML form. What
// reads must write again, and what we write we must be able to read.
#include "fuzz/fuzz_support.h"
#include "platform/foundation/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::PropertyListFormat format;
  auto value = platform::ReadPropertyList(orvik::fuzz::Bytes(data, size), &format);
  if (!value) return 0;
  auto written = platform::WritePropertyList(*value, format);
  if (!written) return 0;  // text a property list cannot hold, dates beyond the XML years
  if (auto back = platform::ReadPropertyList(*written); !back)
    orvik::fuzz::Broken("a property list we wrote does not read: " +
                        back.error().localizedDescription());
  return 0;
}
