/*
 * Checks the crypto helpers against published vectors: base64 encoding and decoding with strict
 * rejection rules, MD5 and SHA-1 in raw and hex forms, and RC4 keystreams through both RC4 and
 * RC4Portable. A final test checks the length and variety of random bytes and the shape and
 * uniqueness of UUID strings. FromHex turns the hex vectors into Data for the RC4 keys.
 */
#include "platform/foundation/crypto.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace platform {
namespace {

// Reads two hex digits at a time; an odd trailing digit is ignored, and a pair starting with a
// non-hex character makes std::stoi throw.
Data FromHex(const std::string& hex) {
  Data out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(CryptoTest, Base64MatchesRFC4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  // Each vector is checked both ways: encode, then decode back to the plain text.
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64Encode(DataFromString(plain)), encoded);
    auto decoded = Base64Decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(StringFromData(*decoded), plain);
  }
  const Data binary{0xFB, 0xFF, 0x00, 0x3E};
  // 0xFB and 0xFF exercise the '+' and '/' characters of the standard alphabet.
  EXPECT_EQ(Base64Encode(binary), "+/8APg==");
  // The decoder skips CR and LF even in the middle of a group.
  EXPECT_EQ(*Base64Decode("+/8A\r\nPg==\n"), binary) << "whitespace is skipped";
}

TEST(CryptoTest, Base64RejectsBadCharactersAndPadding) {
  for (const char* bad :
       {"Zm9v!", "Zm9", "Zg=", "Z===", "====", "Zg==Zg==", "=Zg=", "Zm=v", "Zm9v-_8=", "Zg==="}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

TEST(CryptoTest, DigestsMatchPublishedVectors) {
  EXPECT_EQ(MD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The upper flag switches the hex output to capital letters.
  EXPECT_EQ(MD5Hex("message digest", /*upper=*/true), "F96B697D7CB7938D525A2F31AAF161D0");
  EXPECT_EQ(HexEncode(MD5(DataFromString("abc"))), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(SHA1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(SHA1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(HexEncode(SHA1(DataFromString("abc")), true),
            "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // MD5Hex on a string must hash the same bytes that DataFromString produces, here for non-ASCII
  // text.
  EXPECT_EQ(MD5Hex("中文"), HexEncode(MD5(DataFromString("中文"))));
}

// RFC 6229 keystreams (RC4 applied to zeros) at a few offsets.
TEST(CryptoTest, RC4MatchesRFC6229) {
  struct Vector {
    std::string key;
    size_t offset;
    std::string stream;
  };
  const Vector vectors[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
  };
  EXPECT_TRUE(RC4UsesOpenSSL()) << "OpenSSL's legacy provider should be available here";
  for (const auto& v : vectors) {
    // RC4 of all-zero input is the keystream itself; offset+16 bytes are generated and only the
    // last 16 are compared, so offset 240 checks bytes 240 to 255.
    const Data zeros(v.offset + 16, 0);
    // Both implementations must produce the identical keystream for every vector.
    for (auto* rc4 : {&RC4, &RC4Portable}) {
      const Data out = rc4(FromHex(v.key), zeros);
      EXPECT_EQ(HexEncode(Data(out.begin() + static_cast<long>(v.offset), out.end())), v.stream)
          << v.key << " @" << v.offset << (rc4 == &RC4 ? " (RC4)" : " (portable)");
    }
  }
  const Data key = DataFromString("Secret"), text = DataFromString("Attack at dawn");
  EXPECT_EQ(HexEncode(RC4(key, text)), "45a01f645fc35b383552544b9bf5");
  // Encrypting twice with the same key gives back the input, since RC4 only XORs with the
  // keystream.
  EXPECT_EQ(RC4(key, RC4(key, text)), text);
  // An empty key gives empty output rather than a keystream.
  EXPECT_TRUE(RC4(Data(), text).empty());
}

TEST(CryptoTest, RandomBytesAndUUIDs) {
  EXPECT_EQ(RandomBytes(0).size(), 0u);
  EXPECT_EQ(RandomBytes(33).size(), 33u);
  // Two 16-byte draws must differ.
  EXPECT_NE(RandomBytes(16), RandomBytes(16));
  // Uppercase version-4 shape: the third group starts with 4, and the fourth starts with 8, 9, A
  // or B.
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = NewUUIDString();
    EXPECT_TRUE(std::regex_match(uuid, shape)) << uuid;
    seen.insert(uuid);
  }
  // All 200 generated strings must be distinct.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace platform
