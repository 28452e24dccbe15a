/*
 * Adapts request and response objects to the sending engine QQApi. Outgoing requests and responses
 * are checked for their exact class, wrapped in a QQApiMessage of the matching type and handed to
 * QQApi::sendMessage. An incoming URL is decoded by QQApi::handleOpenURL and dispatched by message
 * type to the delegate's onReq or onResp. The remaining methods pass straight through to QQApi.
 */
#include "bridges/qq/qq_api_interface.h"

#include "bridges/qq/qq_api.h"
#include "platform/runtime/trace.h"

namespace orvik::qq {

namespace {

QQApiSendResultCode SendRequest(const std::shared_ptr<QQBaseReq>& req, QQApiMessageType type) {
  // Both the type tag and the exact class name must match before the cast below, so a subclass
  // reporting another className is refused.
  if (!req || req->type() != QQApiReqTypeSendMessageToQQ ||
      req->className() != SendMessageToQQReq::kClassName)
    return QQApiSendFailed;
  // The static_cast relies on the className check above.
  auto& send = static_cast<SendMessageToQQReq&>(*req);
  // A QQ send and a QZone send differ only in the message type passed here.
  return QQApi::sendMessage(QQApiMessage::messageWithObject_andType(send.message(), type));
}

}  // namespace

QQApiSendResultCode QQApiInterface::sendReq(const std::shared_ptr<QQBaseReq>& req) {
  return SendRequest(req, QQApiMessageTypeSendMessageToQQRequest);
}

QQApiSendResultCode QQApiInterface::SendReqToQZone(const std::shared_ptr<QQBaseReq>& req) {
  return SendRequest(req, QQApiMessageTypeSendMessageToQZoneRequest);
}

QQApiSendResultCode QQApiInterface::sendResp(const std::shared_ptr<QQBaseResp>& resp) {
  if (!resp) return QQApiSendFailed;
  // Only the two response kinds that answer QQ's requests can be sent; any other type fails.
  if (resp->type() == QQApiRespTypeShowMessageFromQQ) return sendShowMessageFromQQResp(resp);
  if (resp->type() == QQApiRespTypeGetMessageFromQQ) return sendGetMessageFromQQResp(resp);
  return QQApiSendFailed;
}

QQApiSendResultCode QQApiInterface::sendGetMessageFromQQResp(const std::shared_ptr<QQBaseResp>& resp) {
  if (!resp || resp->className() != GetMessageFromQQResp::kClassName) return QQApiSendFailed;
  return responseToGetMessageFromQQ(QQApiMessage::messageWithObject_andType(
      static_cast<GetMessageFromQQResp&>(*resp).message(), QQApiMessageTypeGetMessageFromQQResponse));
}

QQApiSendResultCode QQApiInterface::sendShowMessageFromQQResp(const std::shared_ptr<QQBaseResp>& resp) {
  if (!resp || resp->className() != ShowMessageFromQQResp::kClassName) return QQApiSendFailed;
  // The response travels as a fresh result object that holds just its code and its description.
  auto result = std::make_shared<QQApiResultObject>();
  result->setError(resp->result());
  result->setErrorDescription(resp->errorDescription());
  return responseToShowMessageFromQQ(
      QQApiMessage::messageWithObject_andType(result, QQApiMessageTypeShowMessageFromQQResponse));
}

bool QQApiInterface::handleOpenURL_delegate(const std::optional<platform::URL>& url,
                                            QQApiInterfaceDelegate* delegate) {
  auto message = QQApi::handleOpenURL(url);
  // A URL that is missing or not understood returns false without touching the delegate.
  if (!message) return false;
  switch (message->type()) {
    case QQApiMessageTypeShowMessageFromQQRequest:
      return showMessageRequestFromQQ_delegate(message, delegate);
    case QQApiMessageTypeGetMessageFromQQRequest:
      return getMessageRequestFromQQ(message, delegate);
    case QQApiMessageTypeSendMessageToQQResponse:
      return responseToSendMessageToQQ_delegate(message, delegate);
    case QQApiMessageTypeShowMessageFromQQResponse:
    case QQApiMessageTypeGetMessageFromQQResponse:
    case QQApiMessageTypeSendMessageToQQRequest:
      // These types are sent on to QQ again instead of reaching the delegate; the result is true
      // only when that send succeeds.
      return QQApi::sendMessage(message) == QQApiSendSuccess;
    default:
      return false;
  }
}

bool QQApiInterface::showMessageRequestFromQQ_delegate(const std::shared_ptr<QQApiMessage>& message,
                                                       QQApiInterfaceDelegate* delegate) {
  auto req = ShowMessageFromQQReq::reqWithContent(message->object());
  // Without a delegate the request is dropped, but the URL still counts as handled.
  if (delegate) {
    platform::TraceCallback("onReq:");
    delegate->onReq(req);
  }
  return true;
}

bool QQApiInterface::getMessageRequestFromQQ(const std::shared_ptr<QQApiMessage>&,
                                             QQApiInterfaceDelegate* delegate) {
  // The get request carries no content, so the incoming message is not read.
  auto req = GetMessageFromQQReq::req();
  if (delegate) {
    platform::TraceCallback("onReq:");
    delegate->onReq(req);
  }
  return true;
}

bool QQApiInterface::responseToSendMessageToQQ_delegate(const std::shared_ptr<QQApiMessage>& message,
                                                        QQApiInterfaceDelegate* delegate) {
  const QQApiObject* object = message->object().get();
  // Only an object of exactly QQApiResultObject becomes a response; anything else leaves the URL
  // unhandled.
  if (!IsExactly<QQApiResultObject>(object)) return false;
  auto& result = static_cast<const QQApiResultObject&>(*object);
  auto resp = SendMessageToQQResp::respWithResult_errorDescription_extendInfo(
      result.error(), result.errorDescription(), result.extendInfo());
  if (delegate) {
    platform::TraceCallback("onResp:");
    delegate->onResp(resp);
  }
  return true;
}

bool QQApiInterface::isQQInstalled() { return QQApi::isQQInstalled(); }
bool QQApiInterface::isQQSupportApi() { return QQApi::isQQSupportApi(); }
bool QQApiInterface::openQQ() { return QQApi::openQQApp(); }
std::string QQApiInterface::getQQInstallUrl() { return QQApi::getQQInstallURL(); }

void QQApiInterface::getQQUinOnlineStatues_delegate(const std::vector<std::string>& uins,
                                                    std::weak_ptr<QQApiInterfaceDelegate> delegate) {
  // The delegate is held weakly, so a delegate that is gone by the time the answer arrives is not
  // called.
  QQApi::getQQUinOnlineStatues_delegate(uins, std::move(delegate));
}

// These three wrappers add nothing to QQApi::sendMessage.
QQApiSendResultCode QQApiInterface::SendMessageToQQRequest(const std::shared_ptr<QQApiMessage>& message) {
  return QQApi::sendMessage(message);
}
QQApiSendResultCode QQApiInterface::responseToGetMessageFromQQ(const std::shared_ptr<QQApiMessage>& message) {
  return QQApi::sendMessage(message);
}
QQApiSendResultCode QQApiInterface::responseToShowMessageFromQQ(const std::shared_ptr<QQApiMessage>& message) {
  return QQApi::sendMessage(message);
}

}  // namespace orvik::qq
