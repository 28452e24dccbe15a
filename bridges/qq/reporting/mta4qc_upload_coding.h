// The wire form of the Tencent usage reporting's uploads and of the
// service's answers, apart from any sending so that it can be tested and
// fuzzed on its own.
//
// Upload body: the batch text "[" + event texts joined by "," + "]" as
// UTF-8. Under 256 bytes it goes as it is ("Content-Encoding: rc4"); from
// 256 bytes on it becomes the text's length as a 4-byte big-endian number
// followed by the text compressed by zlib (a zlib stream, RFC 1950, which the
// service's uncompress reads with that length; the header calls it gzip:
// "Content-Encoding: rc4,gzip"). The whole body is then enciphered with RC4
// under the reporting key.
//
// Answer: taken only when it is not empty and its Content-Encoding names rc4
// (any case); it is deciphered the same way (and unpacked when the encoding
// also names gzip) and must then be a JSON object. Anything else is no
// answer: an upload's success is its status alone.
#ifndef ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_UPLOAD_CODING_H_
#define ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_UPLOAD_CODING_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"

namespace orvik::qq {

struct MTA4QCUploadBody {
  platform::Data body;          // enciphered
  std::string contentEncoding;  // "rc4" or "rc4,gzip"
  size_t batchLength = 0;       // bytes of the batch text before packing
};

struct MTA4QCUploadCoding {
  // Batch texts from this many bytes on are compressed.
  static constexpr size_t kCompressFrom = 256;
  // The longest unpacked answer accepted (the length prefix is the sender's
  // word, not to be trusted with an allocation).
  static constexpr size_t kMaxAnswerLength = 1 << 20;

  static std::string batchText(const std::vector<std::string>& eventTexts);
  // Packs (compressing from kCompressFrom bytes on) and enciphers.
  static MTA4QCUploadBody encode(std::string_view batchText, const platform::Data& key);
  // The packing alone, before the cipher: the text, or the length and the
  // zlib stream.
  static platform::Data pack(std::string_view batchText, bool* compressed = nullptr);
  // The packing undone: `compressed` bodies need a length prefix that matches
  // what the stream inflates to. Absent for anything else.
  static std::optional<platform::Data> unpack(const platform::Data& packed, bool compressed);

  // The service's answer as the reporting reads it; absent when there is no
  // configuration in it.
  static std::optional<platform::Dictionary> decodeAnswer(const platform::Data& body,
                                                         std::string_view contentEncoding,
                                                         const platform::Data& key);
  // True when the header names `coding` anywhere in it, in any case.
  static bool namesCoding(std::string_view contentEncoding, std::string_view coding);
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_UPLOAD_CODING_H_
