// A device with the app installed and the REST client talking to a scripted
// loader, so that tests decide every answer and read every request sent.
#ifndef ORVIK_TESTS_CLOUD_SCRIPTED_CLOUD_FIXTURE_H_
#define ORVIK_TESTS_CLOUD_SCRIPTED_CLOUD_FIXTURE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/av_cache_manager.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_scheduler.h"
#include "platform/device/test_device.h"
#include "platform/foundation/json.h"
#include "platform/net/scripted_url_loader.h"
#include "platform/runtime/run_loop.h"

namespace orvik {

class ScriptedCloudFixture : public ::testing::Test {
 protected:
  static constexpr const char* kOrigin = "http://cloud.test";
  static constexpr const char* kBatchSave = "http://cloud.test/1.1/batch/save";

  void SetUp() override {
    device_.installApp(platform::TestDevice::AppInfo("com.example.orvik"));
    loader_ = platform::ScriptedURLLoader::Create();
    client_ = AVPaasClient::sharedInstance();
    client_->setApplicationId("testapp");
    client_->setClientKey("test-client-key");
    client_->setURLLoader(loader_);
    client_->useServer(kOrigin);
  }

  void TearDown() override { settle(); }

  // Lets every request in flight finish and deliver.
  void settle() { platform::RunLoop::main().settle(); }
  void runUntil(const std::function<bool()>& done) {
    platform::RunLoop::main().runUntil(done, platform::RunLoop::kDefaultSettleSeconds);
  }

  // Answers "batch/save" as the backend does: creations get an id and a
  // creation date, updates an update date, keyed by the entry's internal id.
  // `delay` device seconds pass before each answer arrives.
  void answerBatchSaves(double delay = 0) {
    loader_->on("POST", kBatchSave, [this, delay](const platform::URLRequest& request) {
      auto body = platform::ParseJSON(platform::StringFromData(request.body)).value();
      platform::Dictionary answer;
      for (const auto& entry : body["requests"].asArray()) {
        std::string id = entry["body"]["__internalId"].asString();
        platform::Dictionary fields;
        if (entry["method"].asString() == "POST") {
          fields.set("objectId", "id" + std::to_string(++nextId_));
          fields.set("createdAt", "2026-01-01T00:00:00.000Z");
        } else {
          fields.set("updatedAt", "2026-01-01T00:00:01.000Z");
        }
        if (auto* existing = answer.find(id)) {
          for (auto& [k, v] : fields) existing->asDictionary().set(k, v);
        } else {
          answer.set(id, fields);
        }
      }
      auto reply = platform::ScriptedAnswer::JSON(200, platform::WriteJSON(answer).value());
      reply.delay = delay;
      return reply;
    });
  }

  // The entries of every "batch/save" request sent so far.
  std::vector<platform::Array> sentBatches() const {
    std::vector<platform::Array> out;
    for (const auto& r : loader_->requests()) {
      if (r.url.rfind(kBatchSave, 0) != 0) continue;
      out.push_back(platform::ParseJSON(platform::StringFromData(r.body)).value()["requests"].asArray());
    }
    return out;
  }

  static std::string JSON(const platform::Value& v) { return platform::WriteJSON(v).value(); }

  struct Outcome {
    int calls = 0;
    bool succeeded = false;
    std::optional<platform::Error> error;
  };
  AVBooleanResultBlock recorder(const std::shared_ptr<Outcome>& o) {
    return [o](bool ok, const std::optional<platform::Error>& e) {
      ++o->calls;
      o->succeeded = ok;
      o->error = e;
    };
  }

  platform::TestDevice device_;
  std::shared_ptr<platform::ScriptedURLLoader> loader_;
  std::shared_ptr<AVPaasClient> client_;
  int nextId_ = 0;
};

}  // namespace orvik

#endif  // ORVIK_TESTS_CLOUD_SCRIPTED_CLOUD_FIXTURE_H_
