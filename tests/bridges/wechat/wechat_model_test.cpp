/*
 * Tests the plain WeChat model objects. Fresh requests and responses start empty, and a media
 * message stores its thumbnail image as JPEG bytes. Registration and setting records survive a
 * keyed-archive round trip under their own key spellings.
 */
#include <gtest/gtest.h>

#include "bridges/wechat/app_register_info.h"
#include "bridges/wechat/app_setting_item.h"
#include "bridges/wechat/send_auth_resp.h"
#include "bridges/wechat/send_message_to_wx_req.h"
#include "bridges/wechat/wx_media_message.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/ui/image.h"
#include "wechat_fixture.h"

namespace orvik::wechat::testing {
namespace {

TEST(WeChatModelTest, NewObjectsStartEmpty) {
  SendMessageToWXReq req;
  EXPECT_FALSE(req.bText());
  EXPECT_EQ(req.scene(), 0);
  EXPECT_FALSE(req.text().has_value());
  EXPECT_EQ(req.message(), nullptr);
  SendAuthResp resp;
  EXPECT_EQ(resp.errCode(), 0);
  EXPECT_FALSE(resp.errStr().has_value());
}

TEST(WeChatModelTest, ThumbImageIsStoredAsJPEGAndANullImageKeepsIt) {
  auto message = WXMediaMessage::message();
  // Raw thumb bytes are set first so the null image below can be shown to leave them as they were.
  message->setThumbData(platform::Data{1, 2, 3});
  message->setThumbImage(nullptr);
  EXPECT_EQ(message->thumbData(), platform::Data({1, 2, 3}));

  // An 8×8 bitmap with four bytes per pixel, all set to 128.
  platform::Bitmap bitmap{8, 8, std::vector<uint8_t>(8 * 8 * 4, 128)};
  message->setThumbImage(platform::Image::imageWithBitmap(bitmap));
  ASSERT_TRUE(message->thumbData().has_value());
  EXPECT_EQ(platform::SniffImageFormat(*message->thumbData()), platform::ImageFormat::kJPEG);
  auto decoded = platform::DecodeImage(*message->thumbData());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->width, 8u);
  // Quality 0.6, not the encoder's default: the same bitmap at 0.6 matches.
  EXPECT_EQ(*message->thumbData(), *platform::EncodeJPEG(bitmap, 0.6));
}

TEST(WeChatModelTest, ArchivedRecordsKeepTheirKeys) {
  // Both classes are registered before archiving so the round trip below can rebuild them as their
  // own types.
  AppRegisterInfo::registerArchiveClass();
  AppSettingItem::registerArchiveClass();
  auto info = std::make_shared<AppRegisterInfo>();
  info->setAppID(std::string("wx1"));
  info->setAppName(std::string("Orvik"));
  info->setNeedUpdateWatermark(true);
  info->setNextUpdateInfoTime(1700000000);
  info->setAppUpdateVersion(7);
  info->setRankWeight(99);
  // The description shows only the name and app id.
  EXPECT_EQ(info->description(), "{ name:Orvik appid:wx1}");

  auto data = platform::ArchivedDataWithRootObject(platform::Value(info));
  ASSERT_TRUE(data.ok());
  auto archive = platform::ReadPropertyList(*data);
  ASSERT_TRUE(archive.ok());
  // Entry 0 of "$objects" is the keyed archive's null placeholder, so the root record sits at
  // index 1.
  const platform::Value& record = (*archive)["$objects"].asArray().at(1);
  // The archive keys differ from the accessor names: "needUpdateWaterMark" with a capital M and
  // "nextupdateinfotime" in lower case. rankWeight is not archived at all.
  EXPECT_EQ(record["needUpdateWaterMark"], platform::Value(true));
  EXPECT_EQ(record["nextupdateinfotime"], platform::Value(int64_t{1700000000}));
  EXPECT_FALSE(record.asDictionary().contains("rankWeight"));

  auto back = platform::UnarchiveObjectWithData(*data);
  ASSERT_TRUE(back.ok());
  auto copy = back->asObjectOf<AppRegisterInfo>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->appName(), std::string("Orvik"));
  EXPECT_TRUE(copy->needUpdateWatermark());
  EXPECT_EQ(copy->appUpdateVersion(), 7);
  // rankWeight was not archived, so it comes back as 0 even though 99 was set.
  EXPECT_EQ(copy->rankWeight(), 0u);

  auto item = std::make_shared<AppSettingItem>();
  item->setOpenID(std::string("o"));
  item->setFlag(3);
  auto itemBack = platform::UnarchiveObjectWithData(
      *platform::ArchivedDataWithRootObject(platform::Value(item)));
  ASSERT_TRUE(itemBack.ok());
  // The setting item's flag also survives the round trip.
  EXPECT_EQ(itemBack->asObjectOf<AppSettingItem>()->flag(), 3);
}

}  // namespace
}  // namespace orvik::wechat::testing
