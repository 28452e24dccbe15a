// The envelope of everything exchanged with QQ: one content object and what
// the exchange is (a send, an answer, a request from QQ).
#ifndef ORVIK_BRIDGES_QQ_QQ_API_MESSAGE_H_
#define ORVIK_BRIDGES_QQ_QQ_API_MESSAGE_H_

#include <memory>
#include <string>

#include "bridges/qq/qq_api_object.h"
#include "bridges/qq/qq_api_types.h"
#include "platform/foundation/error.h"
#include "platform/foundation/keyed_archive.h"

namespace orvik::qq {

// A task that sends a message again later (after fetching its preview
// picture). Messages only point at it, so that a task that is gone never
// keeps a message from being sent.
class QQApiMessageTask {
 public:
  virtual ~QQApiMessageTask() = default;
};

class QQApiMessage : public platform::Archivable {
 public:
  static constexpr const char* kClassName = "QQApiMessage";

  QQApiMessage() = default;
  QQApiMessage(std::shared_ptr<QQApiObject> object, QQApiMessageType type)
      : object_(std::move(object)), type_(type) {}

  static std::shared_ptr<QQApiMessage> messageWithObject_andType(std::shared_ptr<QQApiObject> object,
                                                                 QQApiMessageType type) {
    return std::make_shared<QQApiMessage>(std::move(object), type);
  }
  // A send to a QQ chat.
  static std::shared_ptr<QQApiMessage> messageWithObject(std::shared_ptr<QQApiObject> object) {
    return messageWithObject_andType(std::move(object), QQApiMessageTypeSendMessageToQQRequest);
  }

  const std::shared_ptr<QQApiObject>& object() const { return object_; }
  void setObject(std::shared_ptr<QQApiObject> object) { object_ = std::move(object); }
  QQApiMessageType type() const { return type_; }
  void setType(QQApiMessageType type) { type_ = type; }

  // The re-send task this message is tied to; null lets go. The link is not
  // part of the message's value and is not archived.
  void setAssociatedTask(const std::shared_ptr<QQApiMessageTask>& task) { task_ = task; }
  // True while a task is tied to the message and still exists.
  bool isAssociatedWithTask() const { return !task_.expired(); }

  // "ApiVersion" 1, "type", and "object": the bytes of a keyed archive whose
  // root wraps the content object (QQApiObjectCoderImpl).
  std::string archiveClassName() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  // A record below version 1 gives an empty message; an "object" that does
  // not unarchive gives a message without object.
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

  // The message as the keyed archive the pasteboard slot holds, and back.
  platform::Result<platform::Data> archivedData() const;
  static platform::Result<std::shared_ptr<QQApiMessage>> messageWithArchivedData(
      const platform::Data& bytes);

 private:
  std::shared_ptr<QQApiObject> object_;
  QQApiMessageType type_ = QQApiMessageTypeSendMessageToQQRequest;
  std::weak_ptr<QQApiMessageTask> task_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_MESSAGE_H_
