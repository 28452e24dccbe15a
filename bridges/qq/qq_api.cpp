/*
 * Sends share messages to QQ by building a URL for each message and opening it. Before sending, it
 * checks which of QQ's schemes the system can open and checks the message's type and content,
 * falling back to a web share for URL messages where QQ cannot take them. Registration writes the
 * app's plugin metadata and scheme into the QQApiDatastore, and sendMessage and handleOpenURL read
 * that store's context back. PreviewTask and PreviewTaskSlot form a deferred path: sendMessage
 * posts a task, the slot lets one download run at a time, and the task calls sendMessage again
 * while associated with the message, so that call takes the direct path. Online status is a
 * separate HTTP query whose answer is delivered on the main loop.
 */
#include "bridges/qq/qq_api.h"

#include "bridges/qq/qq_api_common_content_object.h"
#include "bridges/qq/qq_api_datastore.h"
#include "bridges/qq/qq_api_interface_delegate.h"
#include "bridges/qq/qq_api_message_util.h"
#include "bridges/qq/qq_api_url_object.h"
#include "bridges/qq/qq_web_view_kit.h"
#include "bridges/qq/tencent_hosts.h"
#include "bridges/qq/tencent_request.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/device/atomic_file.h"
#include "platform/device/bundle.h"
#include "platform/foundation/text.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"
#include "platform/ui/image.h"

namespace orvik::qq {

namespace {

bool CanOpen(const std::string& url) {
  auto app = platform::Application::shared();
  return app && app->canOpenURL(url);
}

bool Open(const std::string& url) {
  auto app = platform::Application::shared();
  return app && app->openURL(url);
}

// A dynamic_cast, so subclasses of QQApiURLObject count too.
bool IsURLObject(const QQApiObject* o) { return dynamic_cast<const QQApiURLObject*>(o) != nullptr; }

// Counts UTF-16 units, the unit that the title and description limits are compared in; a missing
// text counts as 0.
size_t Units(const std::optional<std::string>& text) {
  return text ? platform::UTF16Length(*text) : 0;
}

class PreviewTask;

// Which preview download runs now. Downloads run one at a time; one that is
// posted while another runs waits for it instead of being lost.
class PreviewTaskSlot {
 public:
  // Compare-and-swap from empty to `task`.
  bool admit(PreviewTask* task) {
    // Fails while any task is running, including `task` itself.
    PreviewTask* expected = nullptr;
    return running_.compare_exchange_strong(expected, task);
  }
  // Back from `task` to empty; the next waiting task, if any.
  std::shared_ptr<PreviewTask> release(PreviewTask* task) {
    // The swap succeeds only when `task` is the running one, so a call from another task cannot
    // free the turn; the waiting queue is popped either way.
    PreviewTask* expected = task;
    running_.compare_exchange_strong(expected, nullptr);
    std::lock_guard lock(mu_);
    if (waiting_.empty()) return nullptr;
    auto next = waiting_.front();
    waiting_.pop_front();
    return next;
  }
  void wait(std::shared_ptr<PreviewTask> task) {
    // A task queued here is posted again by release and then calls admit anew.
    std::lock_guard lock(mu_);
    waiting_.push_back(std::move(task));
  }

 private:
  std::atomic<PreviewTask*> running_{nullptr};
  std::mutex mu_;
  std::deque<std::shared_ptr<PreviewTask>> waiting_;  // guarded by mu_
};

// Fetches a message's preview picture and sends the message again, once:
// after the picture, after a failed download, or after the time-out,
// whichever comes first. It holds a pending mark on the main loop for its
// whole life, so a settle waits for the re-send (or the device time-out).
class PreviewTask : public QQApiMessageTask, public std::enable_shared_from_this<PreviewTask> {
 public:
  // The pending mark is taken at construction, before the task is even posted, and lasts until
  // resend drops it.
  PreviewTask(std::shared_ptr<QQApiMessage> message, std::shared_ptr<PreviewTaskSlot> slot)
      : message_(std::move(message)), slot_(std::move(slot)),
        pending_(std::make_unique<platform::PendingScope>(platform::RunLoop::main())) {}

  static void Post(std::shared_ptr<PreviewTask> task) {
    // The posted closure holds the task until run starts.
    platform::RunLoop::main().post([task] { task->run(); });
  }

 private:
  void run() {
    // A task that finds another one running parks itself in the queue and returns.
    if (!slot_->admit(this)) {
      slot_->wait(shared_from_this());
      return;
    }
    auto* object = dynamic_cast<QQApiURLObject*>(message_->object().get());
    // With nothing to download, the message is sent at once, which also frees the slot for the
    // next task.
    if (object == nullptr || !object->previewImageURL()) {
      resend();
      return;
    }
    // Nothing else holds the task while its download runs.
    self_ = shared_from_this();
    // The callbacks and the timer hold only weak pointers, so after resend drops self_, a late
    // response or timer finds nothing to act on.
    std::weak_ptr<PreviewTask> weak = weak_from_this();
    TencentRequestDelegate delegate;
    delegate.request_didLoadRawResponse = [weak](TencentRequest&, const platform::Data& body) {
      if (auto self = weak.lock()) self->received(body);
    };
    delegate.request_didFailWithError = [weak](TencentRequest&, const platform::Error&) {
      if (auto self = weak.lock()) self->resend();
    };
    request_ = TencentRequest::getRequestWithParams_httpMethod_delegate_requestURL(
        {}, "GET", std::move(delegate), object->previewImageURL()->absoluteString());
    // Whichever comes first among the body, the failure and this timer wins; resend's done_ flag
    // turns the others into no-ops.
    timeout_ = platform::RunLoop::main().postDelayed(QQApi::kPreviewDownloadTimeout, [weak] {
      if (auto self = weak.lock()) {
        // Cleared first, so resend does not try to cancel the timer that is already firing.
        self->timeout_ = 0;
        self->resend();
      }
    });
    request_->connect();
  }

  void received(const platform::Data& body) {
    if (done_) return;
    // Bytes that do not decode as an image are dropped, and the message then goes out without a
    // preview.
    if (platform::Image::imageWithData(body)) {
      if (auto* object = dynamic_cast<QQApiURLObject*>(message_->object().get()))
        object->setPreviewImageData(body);
    }
    resend();
  }

  void resend() {
    if (done_) return;
    done_ = true;
    // `keep` holds the task alive through the send, since self_ is reset at the end.
    auto keep = shared_from_this();
    if (request_) request_->cancel();
    if (timeout_ != 0) platform::RunLoop::main().cancel(timeout_);
    timeout_ = 0;
    // While the task is associated, sendMessage skips its preview branch and sends directly. A
    // failed or timed-out download therefore still sends the message, without preview bytes.
    message_->setAssociatedTask(keep);
    (void)QQApi::sendMessage(message_);
    message_->setAssociatedTask(nullptr);
    // Releasing the slot hands the turn to the oldest waiting task, if any, by posting it.
    if (auto next = slot_->release(this)) Post(next);
    pending_.reset();
    self_.reset();
  }

  const std::shared_ptr<QQApiMessage> message_;
  const std::shared_ptr<PreviewTaskSlot> slot_;
  std::unique_ptr<platform::PendingScope> pending_;
  // Main thread only.
  std::shared_ptr<TencentRequest> request_;
  std::shared_ptr<PreviewTask> self_;
  platform::TimerId timeout_ = 0;
  bool done_ = false;
};

QQApiSendResultCode WebFallback(const std::shared_ptr<QQApiMessage>& message) {
  return QQWebViewKit::openWebQQShare(message);
}

std::optional<std::string> InfoText(const platform::Bundle& bundle, const char* key) {
  // The info dictionary here is already the localised one: the bundle keeps
  // one dictionary.
  auto text = bundle.objectForInfoDictionaryKey(key).toString();
  // Empty text counts as missing.
  if (text && !text->empty()) return text;
  return std::nullopt;
}

std::vector<std::string> IconNames(const platform::Bundle& bundle) {
  // Uses the first key that yields any non-empty names, whether from an array (non-text and empty
  // entries skipped) or from a single string.
  for (const char* key : {"CFBundleIconFiles", "Icon files", "CFBundleIconFile", "Icon file"}) {
    const platform::Value& value = bundle.objectForInfoDictionaryKey(key);
    std::vector<std::string> names;
    if (const platform::Array* a = value.arrayIf()) {
      for (const auto& n : *a)
        if (auto s = n.toString(); s && !s->empty()) names.push_back(*s);
    } else if (auto s = value.stringIf(); s && !s->empty()) {
      names.push_back(*s);
    }
    if (!names.empty()) return names;
  }
  return {};
}

std::optional<platform::Data> ResourceBytes(const platform::Bundle& bundle, const std::string& name,
                                            const std::string& type) {
  auto path = bundle.pathForResource_ofType(name, type);
  // A missing resource, an unreadable file and an empty file all give nullopt.
  if (!path) return std::nullopt;
  auto bytes = platform::ReadFileContents(*path);
  if (!bytes.ok() || bytes->empty()) return std::nullopt;
  return *bytes;
}

}  // namespace

void QQApi::registerQQConnectAppId(const std::string& appId) { QQApiDatastore::instance()->setAppId(appId); }

void QQApi::registerQQConnectOpenId(const std::string& openId) {
  QQApiDatastore::instance()->setOpenId(openId);
}

QQPluginMetadata QQApi::pluginMetadata(const std::string& scheme) {
  QQPluginMetadata metadata;
  // Without a main bundle, only the API version and the scheme are filled.
  metadata.ApiVersion = 1;
  metadata.scheme = scheme;
  auto bundle = platform::Bundle::mainBundle();
  if (!bundle) return metadata;
  metadata.bundleIdentifier = bundle->bundleIdentifier();
  metadata.version = InfoText(*bundle, platform::kCFBundleVersionKey);
  metadata.displayName = InfoText(*bundle, platform::kCFBundleDisplayNameKey);
  for (const auto& name : IconNames(*bundle)) {
    if (metadata.iconFiles.size() >= 2) break;
    const size_t dot = name.find('.');
    if (dot == std::string::npos) continue;
    const std::string base = name.substr(0, dot);
    const size_t next = name.find('.', dot + 1);
    const std::string type = name.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
    if (auto bytes = ResourceBytes(*bundle, base, type)) metadata.iconFiles.set(name, *bytes);
  }
  // "icon.png" is tried only when no listed icon loaded.
  if (metadata.iconFiles.empty()) {
    if (auto bytes = ResourceBytes(*bundle, "icon", "png")) metadata.iconFiles.set("icon.png", *bytes);
  }
  return metadata;
}

bool QQApi::registerPluginWithId(const std::string& scheme) {
  auto store = QQApiDatastore::instance();
  QQPluginMetadata metadata = pluginMetadata(scheme);
  // The app name is stored even when the bundle has no display name, as an empty string.
  store->setAppName(metadata.displayName.value_or(""));
  auto written = store->registerWithMetadata(metadata);
  if (!written.ok()) {
    QQAPI_LOG(store->log(), "unable to register with QQ: " + written.error().localizedDescription());
  }
  // The scheme is the app's own either way: QQ can still answer a share
  // even when the record could not be left for it.
  store->setScheme(scheme);
  // True only when the metadata was written.
  return written.ok();
}

QQApiSendResultCode QQApi::checkQQApiURLMessage(const std::shared_ptr<QQApiMessage>& message) {
  QQApiLog& log = QQApiDatastore::instance()->log();
  auto* object = message ? dynamic_cast<const QQApiURLObject*>(message->object().get()) : nullptr;
  auto refuse = [&](const char* line) {
    QQAPI_LOG(log, line);
    return QQApiSendMessageContentInvalid;
  };
  // Returns on the first failure. Lengths are checked before presence, so a missing title passes
  // its length check as 0 units and is caught by the nil-title check after it.
  if (object == nullptr) return refuse("param error: object is nil");
  if (Units(object->title()) > kQQApiMaxTitleLength) return refuse("param error: title is too long");
  if (Units(object->description()) > kQQApiMaxDescriptionLength)
    return refuse("param error: description is too long");
  // The preview limit is in bytes, while the text and URL limits are in UTF-16 units.
  if (object->previewImageData() && object->previewImageData()->size() > kQQApiMaxPreviewImageDataSize)
    return refuse("param error: preview image data is too big");
  if (!object->title() || object->title()->empty()) return refuse("param error: title is nil");
  const std::string address = object->url() ? object->url()->absoluteString() : "";
  // A URL whose absoluteString is empty is reported as missing.
  if (address.empty()) return refuse("param error: url is nil");
  if (platform::UTF16Length(address) > kQQApiMaxURLLength) return refuse("param error: url is too long");
  return QQApiSendSuccess;
}

QQApiSendResultCode QQApi::sendMessage(const std::shared_ptr<QQApiMessage>& message) {
  auto store = QQApiDatastore::instance();
  QQApiLog& log = store->log();
  const QQApiObject* object = message ? message->object().get() : nullptr;

  // WPA messages are handled before the install check. When the URL cannot be built or opened, the
  // install URL is opened and QQApiSendQQNotSupportApi is returned, whether QQ is installed or
  // not.
  if (IsExactly<QQApiWPAObject>(object)) {
    if (isQQSupportApiForWPA()) {
      QQApiContext context = store->context();
      auto url = QQApiMessageUtil::URLWithMessage(message, context);
      if (url && Open(url->absoluteString())) return QQApiSendSuccess;
    }
    Open(getQQInstallURL());
    return QQApiSendQQNotSupportApi;
  }
  // Without QQ, URL objects fall back to the web share and any other object fails.
  if (!isQQInstalled()) return IsURLObject(object) ? WebFallback(message) : QQApiSendQQNotInstalled;
  // Pay objects need only the wallet scheme. Everything else needs mqqapi, again with the web
  // share for URL objects.
  if (IsExactly<QQApiPayObject>(object)) {
    if (!isQQSupportApiForWallet()) return QQApiSendQQNotSupportApi;
  } else if (!isQQSupportApi()) {
    return IsURLObject(object) ? WebFallback(message) : QQApiSendQQNotSupportApi;
  }
  // Sending requires a scheme, which registerPluginWithId sets.
  if (store->scheme().empty()) return QQApiSendAppNotRegistered;
  if (!message) {
    QQAPI_LOG(log, "param error: nil object");
    return QQApiSendMessageContentNull;
  }
  const QQApiMessageType type = message->type();
  // Only these four message types are sent; any other type is refused.
  if (type != QQApiMessageTypeShowMessageFromQQResponse && type != QQApiMessageTypeGetMessageFromQQResponse &&
      type != QQApiMessageTypeSendMessageToQQRequest && type != QQApiMessageTypeSendMessageToQZoneRequest) {
    QQAPI_LOG(log, "parame error: illegal message type");
    return QQApiSendMessageTypeInvalid;
  }
  if (object == nullptr) {
    QQAPI_LOG(log, "param error: nil object");
    return QQApiSendMessageContentNull;
  }
  // QZone takes URL objects only: text and image get their own result codes and other objects get
  // the not-supported code. When QQ lacks QZone share support, the web share is used.
  if (type == QQApiMessageTypeSendMessageToQZoneRequest) {
    if (!IsURLObject(object)) {
      QQAPI_LOG(log, "param error:qzone not support type");
      if (IsExactly<QQApiTextObject>(object)) return QQApiSendQZoneNotSupportText;
      if (IsExactly<QQApiImageObject>(object)) return QQApiSendQZoneNotSupportImage;
      return QQApiSendQQNotSupportApi;
    }
    if (!isQQSupportQZoneShare()) return WebFallback(message);
  }
  // Text, extend and image objects pass through IsExactly, while URL, common content and pay
  // objects pass by dynamic_cast, subclasses included.
  const bool allowed = IsExactly<QQApiTextObject>(object) || IsExactly<QQApiExtendObject>(object) ||
                       IsExactly<QQApiImageObject>(object) || IsURLObject(object) ||
                       dynamic_cast<const QQApiCommonContentObject*>(object) != nullptr ||
                       dynamic_cast<const QQApiPayObject*>(object) != nullptr;
  if (!allowed) {
    QQAPI_LOG(log, "param error: illegal object type");
    return QQApiSendMessageContentInvalid;
  }
  if (auto* urlObject = dynamic_cast<const QQApiURLObject*>(object)) {
    if (checkQQApiURLMessage(message) != QQApiSendSuccess) return QQApiSendMessageContentInvalid;
    // A URL message with a preview address and no preview bytes is sent later by a PreviewTask,
    // and the caller sees QQApiSendAppShareAsync. The task's own re-send is associated with it and
    // skips this branch.
    if (!message->isAssociatedWithTask() && urlObject->previewImageURL() &&
        !urlObject->previewImageData()) {
      auto slot = platform::AppContext::Current()->get<PreviewTaskSlot>();
      PreviewTask::Post(std::make_shared<PreviewTask>(message, slot));
      return QQApiSendAppShareAsync;
    }
  }
  std::optional<platform::URL> url;
  {
    // The object being sent travels as the context's current sending
    // object only while its URL is built.
    QQApiContext context = store->context();
    // `context` is a local copy, so setting the sending object leaves the store's context
    // unchanged.
    context.currentSendingObject = message->object();
    url = QQApiMessageUtil::URLWithMessage(message, context);
  }
  if (!url) {
    QQAPI_LOG(log, "param error: illegal object param");
    return QQApiSendMessageContentInvalid;
  }
  const std::string text = url->absoluteString();
  // canOpenURL is checked first so that a URL the system would refuse is logged with its text; the
  // open itself can still fail.
  if (!CanOpen(text)) {
    QQAPI_LOG(log, "unable to open url:" + text);
    return QQApiSendFailed;
  }
  return Open(text) ? QQApiSendSuccess : QQApiSendFailed;
}

std::shared_ptr<QQApiMessage> QQApi::handleOpenURL(const std::optional<platform::URL>& url) {
  return QQApiMessageUtil::messageWithURL(url, QQApiDatastore::instance()->context());
}

platform::Array QQApi::getAdItemArray() { return QQApiDatastore::instance()->getAdItemArray(); }
bool QQApi::isQQInstalled() { return CanOpen("mqq://"); }
bool QQApi::isQQSupportApi() { return CanOpen("mqqapi://"); }
bool QQApi::isQQSupportQZoneShare() { return CanOpen("mqqopensdkapiV2://"); }
bool QQApi::isQQSupportApiForWallet() { return CanOpen("mqqapiwallet://"); }
bool QQApi::isQQSupportApiForWPA() { return CanOpen("mqqwpa://"); }
std::string QQApi::getQQInstallURL() { return kQQInstallURL; }

bool QQApi::openQQApp() {
  return Open("mqq://sourceScheme=" + QQApiDatastore::instance()->scheme());
}

platform::Dictionary QQApi::parseOnlineStatus(const std::string& body, const std::vector<std::string>& uins) {
  platform::Dictionary out;
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t semi = body.find(';', start);
    // "ABCDEFGHIJ1;ABCDEFGHIJ0;" splits into {"ABCDEFGHIJ1","ABCDEFGHIJ0",""} and gives uins[0]
    // "YES" and uins[1] "NO". Pieces pair with uins by position, the last piece is never read, and
    // fewer than two pieces give an empty result.
    pieces.push_back(body.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  if (pieces.size() < 2) return out;
  for (size_t i = 0; i + 1 < pieces.size() && i < uins.size(); ++i) {
    // Pieces shorter than 11 characters, and any value from the eleventh character on other than
    // "1" or "0", are skipped.
    if (pieces[i].size() < 11) continue;
    const std::string value = pieces[i].substr(10);
    if (value == "1") out.set(uins[i], "YES");
    if (value == "0") out.set(uins[i], "NO");
  }
  return out;
}

void QQApi::getQQUinOnlineStatues_delegate(const std::vector<std::string>& uins,
                                           std::weak_ptr<QQApiInterfaceDelegate> delegate) {
  // uins {"1","2"} give "Type=1&1:2:", which is escaped and appended after "/getonline?" to the
  // presence endpoint.
  std::string query = "Type=1&";
  for (const auto& uin : uins) query += uin + ":";
  platform::URLRequest request;
  request.url = std::string(kTencentPresenceEndpoint) + "/getonline?" +
                platform::PercentEscape(query, platform::kURLIllegalCharacters);
  // The cache is bypassed, and a failed load calls nothing.
  request.cachePolicy = platform::URLRequestCachePolicy::kReloadIgnoringCacheData;
  request.timeoutInterval = kOnlineStatusTimeout;
  auto log = QQApiDatastore::instance()->log_shared();
  platform::URLLoader::shared()->load(
      std::move(request), [uins, delegate, log](platform::Result<platform::URLLoadResult> result) {
        if (!result.ok()) return;
        const std::string body = platform::StringFromData(result->body);
        // Logging, parsing and the delegate call happen on the main loop; a delegate that is gone
        // by then is skipped.
        platform::RunLoop::main().post([uins, delegate, log, body] {
          QQAPI_LOG(*log, "resultStr:" + body);
          if (auto d = delegate.lock()) d->isOnlineResponse(parseOnlineStatus(body, uins));
        });
      });
}

}  // namespace orvik::qq
