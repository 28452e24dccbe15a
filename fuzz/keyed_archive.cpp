// Keyed archives from pasteboards and files. Whatever unarchives must archive
// again into something that unarchives.
#include "fuzz/fuzz_support.h"
#include "platform/foundation/keyed_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data bytes = orvik::fuzz::Bytes(data, size);
  platform::IsKeyedArchive(bytes);
  auto value = platform::UnarchiveObjectWithData(bytes);
  if (!value) return 0;
  auto archived = platform::ArchivedDataWithRootObject(*value);
  if (!archived) return 0;  // a nil root or text a property list cannot hold
  if (auto back = platform::UnarchiveObjectWithData(*archived); !back)
    orvik::fuzz::Broken("an archive we wrote does not unarchive: " +
                        back.error().localizedDescription());
  return 0;
}
