// The app's answer to a Tencent app's request, carrying the request it
// answers.
#ifndef ORVIK_BRIDGES_QQ_TENCENT_API_RESP_H_
#define ORVIK_BRIDGES_QQ_TENCENT_API_RESP_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridges/qq/tencent_api_req.h"

namespace orvik::qq {

class TencentApiResp : public platform::Archivable {
 public:
  static constexpr const char* kClassName = "TencentApiResp";

  // A successful answer (return code 0) to `req`. Anything that is not a
  // TencentApiReq is a programming error: it throws std::invalid_argument
  // "TencentApiResp init error: req is not TencentApiReq class or subClass".
  static std::shared_ptr<TencentApiResp> respFromReq(const platform::ObjectRef& req);

  std::string archiveClassName() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

  int64_t nRetCode() const { return nRetCode_; }
  void setNRetCode(int64_t code) { nRetCode_ = code; }
  const std::optional<std::string>& sRetMsg() const { return sRetMsg_; }
  void setSRetMsg(std::optional<std::string> message) { sRetMsg_ = std::move(message); }
  const std::shared_ptr<TencentApiReq>& objReq() const { return objReq_; }
  void setObjReq(std::shared_ptr<TencentApiReq> req) { objReq_ = std::move(req); }

 private:
  int64_t nRetCode_ = 0;
  std::optional<std::string> sRetMsg_;
  std::shared_ptr<TencentApiReq> objReq_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_API_RESP_H_
