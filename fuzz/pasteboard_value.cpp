// What `orvik pasteboard show` makes of a pasteboard value another app left:
// keyed archives, property lists or raw bytes, shown as JSON.
#include "fuzz/fuzz_support.h"
#include "tools/orvik/pasteboard_inspector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = orvik::cli::DecodePasteboardValue(platform::Value(orvik::fuzz::Bytes(data, size)));
  orvik::cli::DumpJson(decoded.json, 2);
  return 0;
}
