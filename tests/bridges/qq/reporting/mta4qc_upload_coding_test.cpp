// The upload body and the answer, checked against the statistics endpoint's
// own reading (OpenSSL's RC4 and zlib, tools/peers) and against zlib read
// here directly.
#include "bridges/qq/reporting/mta4qc_upload_coding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "bridges/qq/reporting/mta4qc_build_settings.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/text.h"
#include "tests/bridges/qq/reporting/reporting_fixture.h"

namespace orvik::qq::testing {
namespace {

using platform::Data;

Data Key() { return MTA4QCBuildSettings::reportingKey(); }

// A batch text of exactly `size` bytes: one event whose filler makes it so.
std::string BatchOfSize(size_t size) {
  const std::string frame = "[{\"ei\":\"\"}]";
  return "[{\"ei\":\"" + std::string(size - frame.size(), 'x') + "\"}]";
}

Data Bytes(std::string_view text) { return Data(text.begin(), text.end()); }

TEST(MTA4QCUploadCodingTest, TheKeyIsTheBuildsThirtyTwoHexadecimalCharacters) {
  EXPECT_EQ(Key().size(), 16u);
  EXPECT_EQ(platform::HexEncode(Key()), peers::TencentStatsService::DefaultKeyHex());
  EXPECT_EQ(MTA4QCBuildSettings::uploadURL(), "http://" + MTA4QCBuildSettings::statisticsHost() + "/qqconnectutil/sdk");
}

TEST(MTA4QCUploadCodingTest, TheBatchIsTheEventTextsInABracketedList) {
  EXPECT_EQ(MTA4QCUploadCoding::batchText({}), "[]");
  EXPECT_EQ(MTA4QCUploadCoding::batchText({"{\"a\":1}"}), "[{\"a\":1}]");
  EXPECT_EQ(MTA4QCUploadCoding::batchText({"{\"a\":1}", "{\"b\":\"it's\"}"}), "[{\"a\":1},{\"b\":\"it's\"}]");
}

TEST(MTA4QCUploadCodingTest, TwoHundredFiftyFiveBytesGoAsTheyAre) {
  const std::string text = BatchOfSize(255);
  ASSERT_EQ(text.size(), 255u);
  const MTA4QCUploadBody body = MTA4QCUploadCoding::encode(text, Key());
  EXPECT_EQ(body.contentEncoding, "rc4");
  EXPECT_EQ(body.body.size(), 255u);
  EXPECT_EQ(platform::RC4(Key(), body.body), Bytes(text));
  EXPECT_EQ(platform::RC4Portable(Key(), body.body), Bytes(text));
}

TEST(MTA4QCUploadCodingTest, TwoHundredFiftySixBytesAreCompressedBehindTheirLength) {
  const std::string text = BatchOfSize(256);
  ASSERT_EQ(text.size(), 256u);
  const MTA4QCUploadBody body = MTA4QCUploadCoding::encode(text, Key());
  EXPECT_EQ(body.contentEncoding, "rc4,gzip");
  const Data plain = platform::RC4(Key(), body.body);
  ASSERT_GT(plain.size(), 4u);
  EXPECT_EQ(plain[0], 0);
  EXPECT_EQ(plain[1], 0);
  EXPECT_EQ(plain[2], 1);
  EXPECT_EQ(plain[3], 0);
  // A zlib stream, as zlib's uncompress (and Python's zlib.decompress) reads it.
  EXPECT_EQ(plain[4], 0x78);
  Data inflated(256);
  uLongf length = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &length, plain.data() + 4, static_cast<uLong>(plain.size() - 4)), Z_OK);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(inflated, Bytes(text));
  EXPECT_LT(body.body.size(), 256u) << "the filler compresses";
}

TEST(MTA4QCUploadCodingTest, TheEndpointReadsBothFormsWithItsOwnCipherAndZlib) {
  platform::TestDevice device;
  auto stats = peers::TencentStatsService::Start(device.devicePtr());
  ASSERT_TRUE(stats.ok());
  for (size_t size : {2u, 255u, 256u, 5000u}) {
    const std::string text = size == 2 ? "[]" : BatchOfSize(size);
    const MTA4QCUploadBody body = MTA4QCUploadCoding::encode(text, Key());
    bool compressed = false;
    auto read = (*stats)->readBody(body.body, body.contentEncoding, &compressed);
    ASSERT_TRUE(read.ok()) << size << ": " << read.error().localizedDescription();
    EXPECT_EQ(*read, text);
    EXPECT_EQ(compressed, size >= 256) << size;
  }
}

TEST(MTA4QCUploadCodingTest, AnEncipheredJSONObjectIsTheAnswer) {
  const std::string json = "{\"cfg\":{\"v\":2},\"rs\":5}";
  const Data sealed = platform::RC4(Key(), Bytes(json));
  auto answer = MTA4QCUploadCoding::decodeAnswer(sealed, "rc4", Key());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get("rs"), platform::Value(5));
  EXPECT_EQ(answer->get("cfg")["v"], platform::Value(2));
  // Any case, anywhere in the header.
  EXPECT_TRUE(MTA4QCUploadCoding::decodeAnswer(sealed, "RC4", Key()));
  EXPECT_TRUE(MTA4QCUploadCoding::decodeAnswer(sealed, "identity, Rc4", Key()));
  // Packed the way uploads are.
  const std::string big = "{\"cfg\":{\"v\":3,\"pad\":\"" + std::string(400, 'p') + "\"}}";
  const Data packed = platform::RC4(Key(), MTA4QCUploadCoding::pack(big));
  auto unpacked = MTA4QCUploadCoding::decodeAnswer(packed, "rc4,gzip", Key());
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(unpacked->get("cfg")["v"], platform::Value(3));
}

TEST(MTA4QCUploadCodingTest, AnswersThatAreNotAnEncipheredObjectAreNoAnswer) {
  const std::string json = "{\"cfg\":{\"v\":2}}";
  // Not enciphered: no rc4 in the header, even though the body is JSON.
  EXPECT_FALSE(MTA4QCUploadCoding::decodeAnswer(Bytes(json), "", Key()));
  EXPECT_FALSE(MTA4QCUploadCoding::decodeAnswer(Bytes(json), "gzip", Key()));
  // Said to be enciphered, but plain: deciphering makes noise of it.
  EXPECT_FALSE(MTA4QCUploadCoding::decodeAnswer(Bytes(json), "rc4", Key()));
  // Enciphered, but not JSON, or JSON but not an object.
  EXPECT_FALSE(MTA4QCUploadCoding::decodeAnswer(platform::RC4(Key(), Bytes("<html>")), "rc4", Key()));
  EXPECT_FALSE(MTA4QCUploadCoding::decodeAnswer(platform::RC4(Key(), Bytes("[1,2]")), "rc4", Key()));
  EXPECT_FALSE(MTA4QCUploadCoding::decodeAnswer(platform::RC4(Key(), Bytes("{\"a\":\"\xff\"}")), "rc4", Key()));
  // Empty.
  EXPECT_FALSE(MTA4QCUploadCoding::decodeAnswer({}, "rc4", Key()));
  // A length prefix that lies, or asks for far too much.
  Data packed = MTA4QCUploadCoding::pack(std::string(300, '{'));
  packed[3] ^= 1;
  EXPECT_FALSE(MTA4QCUploadCoding::decodeAnswer(platform::RC4(Key(), packed), "rc4,gzip", Key()));
  EXPECT_FALSE(MTA4QCUploadCoding::decodeAnswer(platform::RC4(Key(), Data{0xff, 0xff, 0xff, 0xff, 0x78, 0x9c}),
                                                "rc4,gzip", Key()));
  EXPECT_FALSE(MTA4QCUploadCoding::decodeAnswer(platform::RC4(Key(), Data{0, 0}), "rc4,gzip", Key()));
  EXPECT_FALSE(MTA4QCUploadCoding::unpack(Data{0, 0, 0, 0}, true));
}

}  // namespace
}  // namespace orvik::qq::testing
