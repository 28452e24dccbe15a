/*
 * Turns a batch of event texts into the enciphered upload body, and turns the service's enciphered
 * answer back into a JSON dictionary. batchText builds the array text, pack chooses by size
 * between the raw text and a length-prefixed zlib stream, and encode runs RC4 over the packed
 * bytes and names the matching Content-Encoding. decodeAnswer takes the reverse path: RC4 first,
 * then unpack when the header names gzip, then the UTF-8 and JSON-object checks. Both directions
 * must use the same key, since RC4 enciphering and deciphering are the same operation.
 */
#include "bridges/qq/reporting/mta4qc_upload_coding.h"

#include <zlib.h>

#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"

namespace orvik::qq {

std::string MTA4QCUploadCoding::batchText(const std::vector<std::string>& eventTexts) {
  // Reserves two bytes for the brackets plus each text and one separator per text, one more than n
  // texts need: texts of 3 and 5 bytes reserve 2+4+6=12 bytes for the 11-byte "[abc,defgh]".
  size_t total = 2;
  for (const auto& t : eventTexts) total += t.size() + 1;
  std::string out;
  out.reserve(total);
  out.push_back('[');
  for (size_t i = 0; i < eventTexts.size(); ++i) {
    if (i) out.push_back(',');
    out += eventTexts[i];
  }
  out.push_back(']');
  return out;
}

platform::Data MTA4QCUploadCoding::pack(std::string_view batchText, bool* compressed) {
  // Texts shorter than kCompressFrom go unchanged, so a 255-byte text stays raw and a 256-byte
  // text is compressed.
  if (batchText.size() < kCompressFrom) {
    if (compressed) *compressed = false;
    return platform::Data(batchText.begin(), batchText.end());
  }
  if (compressed) *compressed = true;
  const uLong length = static_cast<uLong>(batchText.size());
  uLongf bound = compressBound(length);
  platform::Data out(4 + bound);
  // The prefix is big-endian: a 300-byte text gives 00 00 01 2C, which unpack reads back to size
  // its output.
  out[0] = static_cast<uint8_t>(length >> 24);
  out[1] = static_cast<uint8_t>(length >> 16);
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = static_cast<uint8_t>(length);
  const int rc = compress2(out.data() + 4, &bound, reinterpret_cast<const Bytef*>(batchText.data()), length,
                           Z_DEFAULT_COMPRESSION);
  // compress2 into a buffer of compressBound bytes cannot run short; only an
  // allocation failure could stop it, and that ends the process anyway.
  if (rc != Z_OK) bound = 0;
  // compress2 has set bound to the stream's real size, so the spare room from compressBound is
  // trimmed off here; with bound at 0, only the 4-byte prefix is left.
  out.resize(4 + bound);
  return out;
}

std::optional<platform::Data> MTA4QCUploadCoding::unpack(const platform::Data& packed, bool compressed) {
  if (!compressed) return packed;
  if (packed.size() < 4) return std::nullopt;
  // The prefix is the exact inflated size. Checking it against kMaxAnswerLength before allocating
  // keeps a forged prefix from sizing a huge buffer.
  const uint32_t length = (uint32_t{packed[0]} << 24) | (uint32_t{packed[1]} << 16) |
                          (uint32_t{packed[2]} << 8) | uint32_t{packed[3]};
  if (length > kMaxAnswerLength) return std::nullopt;
  platform::Data out(length);
  uLongf outLength = length;
  // uncompress wants room for at least one byte.
  if (length == 0) return std::nullopt;
  const int rc = uncompress(out.data(), &outLength, packed.data() + 4, static_cast<uLong>(packed.size() - 4));
  // A zlib error rejects the answer, and so does a stream that inflates to a size other than the
  // prefix.
  if (rc != Z_OK || outLength != length) return std::nullopt;
  return out;
}

MTA4QCUploadBody MTA4QCUploadCoding::encode(std::string_view batchText, const platform::Data& key) {
  bool compressed = false;
  platform::Data packed = pack(batchText, &compressed);
  // batchLength is the text's size before packing and enciphering, not the size of the body.
  return MTA4QCUploadBody{platform::RC4(key, packed), compressed ? "rc4,gzip" : "rc4", batchText.size()};
}

bool MTA4QCUploadCoding::namesCoding(std::string_view contentEncoding, std::string_view coding) {
  // As the service's clients read the header: the coding's name anywhere in
  // it, any case.
  return platform::ToLower(contentEncoding).find(platform::ToLower(coding)) != std::string::npos;
}

std::optional<platform::Dictionary> MTA4QCUploadCoding::decodeAnswer(const platform::Data& body,
                                                                    std::string_view contentEncoding,
                                                                    const platform::Data& key) {
  // An empty body, or one whose encoding does not name rc4, yields no answer even if it holds
  // JSON.
  if (body.empty() || !namesCoding(contentEncoding, "rc4")) return std::nullopt;
  // Enciphering again with the same key deciphers, and only after that is the length prefix
  // readable.
  auto unpacked = unpack(platform::RC4(key, body), namesCoding(contentEncoding, "gzip"));
  if (!unpacked) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(unpacked->data()), unpacked->size());
  if (!platform::IsValidUTF8(text)) return std::nullopt;
  auto parsed = platform::ParseJSON(text);
  if (!parsed.ok() || !parsed->isDictionary()) return std::nullopt;
  return parsed->asDictionary();
}

}  // namespace orvik::qq
