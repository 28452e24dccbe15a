// Receives what arrives from Weibo through handleOpenURL_delegate.
#ifndef ORVIK_BRIDGES_WEIBO_WEIBO_SDK_DELEGATE_H_
#define ORVIK_BRIDGES_WEIBO_WEIBO_SDK_DELEGATE_H_

#include <memory>

namespace orvik::weibo {

class WBBaseRequest;
class WBBaseResponse;

class WeiboSDKDelegate {
 public:
  // The virtual destructor lets an implementation be deleted through this interface.
  virtual ~WeiboSDKDelegate() = default;
  // Both objects arrive as shared pointers, so the delegate may keep a copy after the call
  // returns.
  virtual void didReceiveWeiboRequest(const std::shared_ptr<WBBaseRequest>& request) = 0;
  virtual void didReceiveWeiboResponse(const std::shared_ptr<WBBaseResponse>& response) = 0;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WEIBO_SDK_DELEGATE_H_
