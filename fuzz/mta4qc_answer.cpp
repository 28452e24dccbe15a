// The statistics service's answer to an upload of the QQ bridge's usage
// reporting, as the reporting reads it: the input's first line is the
// answer's Content-Encoding, the rest the answer before the cipher (the
// harness enciphers it with the reporting key, so that the fuzzer reaches
// the length prefix, zlib and JSON behind it). What the reading accepts goes
// into the online configuration holder, which must keep it writable as JSON.
#include "bridges/qq/reporting/mta4qc_build_settings.h"
#include "bridges/qq/reporting/mta4qc_data_config_holder.h"
#include "bridges/qq/reporting/mta4qc_upload_coding.h"
#include "fuzz/fuzz_support.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvik::qq::MTA4QCBuildSettings;
  using orvik::qq::MTA4QCUploadCoding;
  auto [encoding, plain] = orvik::fuzz::FirstLineAndRest(data, size);
  const platform::Data& key = MTA4QCBuildSettings::reportingKey();
  const platform::Data body = platform::RC4(key, plain);
  // As it came, and as a body that was never enciphered.
  const platform::Data* candidates[] = {&body, &plain};
  for (const platform::Data* candidate : candidates) {
    auto answer = MTA4QCUploadCoding::decodeAnswer(*candidate, encoding, key);
    if (!answer) continue;
    orvik::qq::MTA4QCDataConfigHolder holder(nullptr);
    holder.updateWithAnswer(*answer);
    if (!platform::WriteJSON(platform::Value(holder.configuration())).ok())
      orvik::fuzz::Broken("the kept configuration cannot be written as JSON");
  }
  // The packing must read back what it wrote.
  const std::string text(reinterpret_cast<const char*>(plain.data()), plain.size());
  bool compressed = false;
  auto unpacked = MTA4QCUploadCoding::unpack(MTA4QCUploadCoding::pack(text, &compressed), compressed);
  if (!unpacked || *unpacked != plain) orvik::fuzz::Broken("pack then unpack changed the batch");
  return 0;
}
