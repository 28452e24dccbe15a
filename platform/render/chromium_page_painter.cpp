/*
 * Drives one headless Chromium tab over DevTools to lay out, read and picture pages as the
 * device's web view would. Start launches the process, attaches a flattened session, and turns on
 * Page events and Fetch interception of every URL at the request stage. Tab gets the browser's
 * events through a weak pointer and answers each paused request with the document stored by
 * navigate, a blocked favicon, or a load through URLLoader that is fulfilled from the loader's
 * callback. Tab's mutex guards the DevTools pointer, session, pending document, load flag and
 * loads in flight, and close clears the pointer so later events and answers send nothing. read and
 * paint hold callMu_, call show (viewport, then a navigation only when the document changed), then
 * run a script or take a screenshot.
 */
#include "platform/render/chromium_page_painter.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>

#include "platform/foundation/crypto.h"
#include "platform/foundation/text.h"

namespace platform {

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kPainterErrorDomain = "OrvikChromiumPagePainterErrorDomain";
// Real time navigate waits for the tab's load event before it fails.
constexpr auto kPageLoadLimit = 30s;
// A request the page makes gets as long as a phone's web view would wait
// for a slow resource before giving up on it.
constexpr double kResourceTimeoutSeconds = 15;

// Every painter error shares code 1; only the message tells them apart.
Error PainterError(const std::string& message) {
  return Error::WithMessage(kPainterErrorDomain, 1, message);
}

std::string WithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

// The DevTools network error a failed load of the device stands for.
const char* FailReason(const Error& error) {
  // Errors outside the URL domain, and URL codes not listed, map to the generic "Failed" reason.
  if (error.domain() != kURLErrorDomain) return "Failed";
  switch (error.code()) {
    case kURLErrorNotConnectedToInternet:
      return "InternetDisconnected";
    case kURLErrorTimedOut:
      return "TimedOut";
    case kURLErrorCancelled:
      return "Aborted";
    case kURLErrorCannotFindHost:
      return "NameNotResolved";
    case kURLErrorCannotConnectToHost:
      return "ConnectionRefused";
    case kURLErrorNetworkConnectionLost:
      return "ConnectionReset";
    case kURLErrorBadURL:
    case kURLErrorUnsupportedURL:
      return "AddressUnreachable";
    default:
      return "Failed";
  }
}

// Fields the browser must not see as they came from the server: the loader
// already decoded the body and knows its length.
bool PassesToBrowser(const std::string& name) {
  // Compared in lower case, so "Content-Length" and "content-length" are both dropped.
  std::string n = ToLower(name);
  return n != "content-encoding" && n != "content-length" && n != "transfer-encoding" &&
         n != "connection" && n != "keep-alive";
}

// Fields of the browser's request the device's loader sets itself.
bool PassesToLoader(const std::string& name) {
  // The loader adds these itself, so a copy from the browser would clash with or override them.
  std::string n = ToLower(name);
  return n != "host" && n != "cookie" && n != "accept-encoding" && n != "content-length" &&
         n != "connection";
}

// What a script can read, in points: a page laid out wider than the screen
// (no <meta name="viewport">) is shown zoomed out by the visual viewport's
// scale.
constexpr const char* kReadScript = R"JS((() => {
  const scale = window.visualViewport ? window.visualViewport.scale : 1;
  const root = document.documentElement;
  const height = Math.max(root ? root.scrollHeight : 0, document.body ? document.body.scrollHeight : 0);
  return {
    title: document.title,
    links: Array.from(document.querySelectorAll('a[href]'), a => a.getAttribute('href')),
    height: height * scale,
  };
})())JS";

// Scrolls to an offset in points and resolves once a frame shows it.
std::string ScrollScript(double y) {
  // scrollTo takes CSS pixels, so the point offset is divided by the visual viewport's scale. The
  // promise settles with true after two animation frames, or with false after 200 ms if those
  // frames have not come; paint only checks that evaluation succeeded, not which value.
  return "(() => { const scale = window.visualViewport ? window.visualViewport.scale : 1;"
         " window.scrollTo(0, " + std::to_string(y) + " / scale);"
         " return new Promise(done => { requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"
         " setTimeout(() => done(false), 200); }); })()";
}

}  // namespace

// Held through shared_ptr and reached by callbacks only through weak pointers, so events or loads
// that finish after the painter is gone find nothing and do nothing.
struct ChromiumPagePainter::Tab {
  std::shared_ptr<URLLoader> loader;

  // changed is notified on the tab's load event and on close, waking navigate.
  std::mutex mu;
  std::condition_variable changed;
  // Guarded by mu.
  DevToolsConnection* devTools = nullptr;  // null once closed
  std::string session;
  // The document the next navigation is answered with.
  struct Document {
    std::string url, html, contentType;
  };
  std::optional<Document> document;
  bool loaded = false;
  // Kept only so close can cancel loads still running.
  std::map<std::string, std::shared_ptr<URLLoadHandle>> loads;  // by DevTools request id

  // from is the DevTools session the event came from; only a load event of this tab's own session
  // marks the page loaded.
  void onEvent(const std::string& method, const Json& params, const std::string& from) {
    if (method == "Fetch.requestPaused") {
      onRequest(params, from);
    } else if (method == "Page.loadEventFired") {
      std::lock_guard lock(mu);
      if (from == session) loaded = true;
      changed.notify_all();
    } else if (method == "Page.javascriptDialogOpening") {
      // An alert() of the page would hold its load: a phone's web view
      // without a UI delegate shows none either. A page asking to be kept
      // (beforeunload) is left, as the next page is already shown.
      bool leave = params.value("type", "") == "beforeunload";
      std::lock_guard lock(mu);
      // accept false dismisses alerts and other dialogs; accept true leaves the page for a
      // beforeunload dialog.
      if (devTools) devTools->send("Page.handleJavaScriptDialog", {{"accept", leave}}, from);
    }
  }

  void onRequest(const Json& params, const std::string& from) {
    std::string id = params.value("requestId", "");
    // A missing request gives an empty object, so the lookups below fall back to their defaults.
    const Json& request = params.contains("request") ? params["request"] : Json::object();
    std::string url = request.value("url", "");
    std::optional<Document> answer;
    {
      std::lock_guard lock(mu);
      if (!devTools) return;
      // Only a Document request whose URL, fragment removed, equals the stored one takes it, and
      // only once; the reset is needed because moving from an optional leaves it engaged. Any
      // other document request goes to the loader.
      if (document && params.value("resourceType", "") == "Document" &&
          WithoutFragment(url) == document->url) {
        answer = std::move(document);
        document.reset();
      }
      // Sent under the lock so close cannot clear devTools in the middle of the send.
      if (answer) {
        Json headers = Json::array(
            {{{"name", "Content-Type"},
              {"value", answer->contentType.empty() ? "text/html" : answer->contentType}}});
        devTools->send("Fetch.fulfillRequest",
                       {{"requestId", id},
                        {"responseCode", 200},
                        {"responseHeaders", headers},
                        {"body", Base64Encode(DataFromString(answer->html))}},
                       from);
        return;
      }
    }
    // A phone's web view asks for no site icon.
    if (params.value("resourceType", "") == "Other" && url.ends_with("/favicon.ico")) {
      std::lock_guard lock(mu);
      if (devTools) devTools->send("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}}, from);
      return;
    }
    // Headers the loader sets itself are dropped; post data entries are joined in order, and an
    // entry that is not valid Base64 is skipped.
    URLRequest load{.url = url, .method = request.value("method", "GET")};
    load.timeoutInterval = kResourceTimeoutSeconds;
    if (request.contains("headers") && request["headers"].is_object())
      for (const auto& [name, value] : request["headers"].items())
        if (value.is_string() && PassesToLoader(name)) load.headers.set(name, value.get<std::string>());
    if (request.contains("postDataEntries") && request["postDataEntries"].is_array()) {
      for (const auto& entry : request["postDataEntries"])
        if (auto bytes = Base64Decode(entry.value("bytes", "")))
          load.body.insert(load.body.end(), bytes->begin(), bytes->end());
    }
    auto loader = this->loader ? this->loader : URLLoader::shared();
    // The callback keeps only a weak pointer, so a pending load does not keep the tab alive.
    std::weak_ptr<Tab> weak = self.lock();
    auto handle = loader->load(std::move(load), [weak, id, from](Result<URLLoadResult> result) {
      if (auto tab = weak.lock()) tab->answer(id, from, std::move(result));
    });
    std::lock_guard lock(mu);
    // The callback may already have run and erased the id; storing only unfinished handles, and
    // only while open, keeps finished or uncancellable handles out of the map.
    if (devTools && !handle->isFinished()) loads[id] = handle;
  }

  // On the loader's worker thread.
  void answer(const std::string& id, const std::string& from, Result<URLLoadResult> result) {
    // Erased first, whether or not the answer is still sent.
    std::lock_guard lock(mu);
    loads.erase(id);
    if (!devTools) return;
    if (!result) {
      devTools->send("Fetch.failRequest", {{"requestId", id}, {"errorReason", FailReason(result.error())}},
                     from);
      return;
    }
    Json headers = Json::array();
    for (const auto& [name, value] : result->response.headers.fields())
      if (PassesToBrowser(name)) headers.push_back({{"name", name}, {"value", value}});
    // A status of 0 or below is sent as 200.
    int status = result->response.statusCode > 0 ? result->response.statusCode : 200;
    devTools->send("Fetch.fulfillRequest",
                   {{"requestId", id},
                    {"responseCode", status},
                    {"responseHeaders", headers},
                    {"body", Base64Encode(result->body)}},
                   from);
  }

  // Set by Start just after creation; onRequest locks it to hand weak pointers to loads.
  std::weak_ptr<Tab> self;
};

// The Tab exists before the process so its event callback can reach it. Session and devTools are
// set before Page and Fetch are enabled, since paused requests and load events may arrive once
// they are. A failing enable closes the painter so nothing is left running.
Result<std::shared_ptr<ChromiumPagePainter>> ChromiumPagePainter::Start(
    ChromiumPagePainterOptions options) {
  auto tab = std::make_shared<Tab>();
  tab->self = tab;
  tab->loader = options.loader;
  std::weak_ptr<Tab> weak = tab;
  auto process = ChromiumProcess::Start(
      options.executable, [weak](const std::string& method, const Json& params, const std::string& from) {
        if (auto t = weak.lock()) t->onEvent(method, params, from);
      });
  if (!process) return process.error();
  DevToolsConnection& devTools = (*process)->devTools();
  auto target = devTools.call("Target.createTarget", {{"url", "about:blank"}});
  if (!target) return target.error();
  auto attached = devTools.call("Target.attachToTarget",
                                {{"targetId", target->value("targetId", "")}, {"flatten", true}});
  if (!attached) return attached.error();
  std::string session = attached->value("sessionId", "");
  {
    std::lock_guard lock(tab->mu);
    tab->session = session;
    tab->devTools = &devTools;
  }
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<ChromiumPagePainter> painter(new ChromiumPagePainter(tab));
  painter->process_ = std::move(*process);
  for (auto [method, params] :
       {std::pair<const char*, Json>{"Page.enable", Json::object()},
        {"Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}}}}) {
    if (auto done = devTools.call(method, params, session); !done) {
      painter->close();
      return done.error();
    }
  }
  return painter;
}

ChromiumPagePainter::~ChromiumPagePainter() { close(); }

void ChromiumPagePainter::close() {
  // Takes callMu_, so it waits for a read or paint in progress to return.
  std::lock_guard call(callMu_);
  std::map<std::string, std::shared_ptr<URLLoadHandle>> loads;
  {
    std::lock_guard lock(tab_->mu);
    tab_->devTools = nullptr;
    // The handles are moved out under the lock and cancelled after it is released.
    loads.swap(tab_->loads);
    tab_->changed.notify_all();
  }
  // Outside the lock: a cancel waits for a callback that takes it.
  for (auto& [id, handle] : loads) handle->cancel();
  if (process_) process_->close();
  process_.reset();
  // With process_ gone, show fails for every later request.
  shown_.reset();
}

Status ChromiumPagePainter::setViewport(Size viewport, double scale) {
  // Skips the DevTools call when size and scale are unchanged; the pair is stored only after the
  // browser accepted it.
  if (viewport_ && viewport_->first == viewport && viewport_->second == scale) return Status::OK();
  auto set = process_->devTools().call(
      "Emulation.setDeviceMetricsOverride",
      {{"width", static_cast<int>(std::ceil(viewport.width))},
       {"height", static_cast<int>(std::ceil(viewport.height))},
       {"deviceScaleFactor", scale},
       {"mobile", true}},
      tab_->session);
  if (!set) return set.error();
  viewport_ = {viewport, scale};
  return Status::OK();
}

Status ChromiumPagePainter::navigate(const std::string& url, const std::string& html,
                                     const std::string& contentType) {
  {
    std::lock_guard lock(tab_->mu);
    // The flag and document are set before Page.navigate, so the request paused for this
    // navigation already finds its bytes. An empty html leaves the document to the loader.
    tab_->loaded = false;
    if (!html.empty())
      tab_->document = Tab::Document{WithoutFragment(url), html, contentType};
    else
      tab_->document.reset();
  }
  auto navigated = process_->devTools().call("Page.navigate", {{"url", url}}, tab_->session);
  if (!navigated) return navigated.error();
  if (std::string failed = navigated->value("errorText", ""); !failed.empty())
    return PainterError("the browser could not show " + url + ": " + failed);
  std::unique_lock lock(tab_->mu);
  bool loaded = tab_->changed.wait_for(lock, kPageLoadLimit,
                                       [&] { return tab_->loaded || !tab_->devTools; });
  // Cleared so a document the browser never asked for is not served to a later request.
  tab_->document.reset();
  // Fails on time-out and when woken by close without the page having loaded.
  if (!loaded || !tab_->loaded) return PainterError("the browser did not finish loading " + url);
  return Status::OK();
}

Status ChromiumPagePainter::show(const WebPagePaintRequest& request) {
  if (!process_) return PainterError("the browser has been closed");
  if (request.url.empty()) return PainterError("no page is shown");
  // The negated comparison also rejects a NaN scale.
  if (request.viewport.width < 1 || request.viewport.height < 1 || !(request.scale > 0))
    return PainterError("the web view has no size to lay the page out in");
  if (auto set = setViewport(request.viewport, request.scale); !set.ok()) return set;
  // The same document, viewport already set, needs no navigation, so paints down a strip only
  // scroll.
  if (shown_ && shown_->url == request.url && shown_->html == request.html &&
      shown_->contentType == request.contentType)
    return Status::OK();
  // Another document at the same address (a reload) or the same one under
  // another fragment would only scroll the page shown: start from a blank one.
  if (shown_ && WithoutFragment(shown_->url) == WithoutFragment(request.url)) {
    shown_.reset();
    if (auto blank = navigate("about:blank", "", ""); !blank.ok()) return blank;
  }
  // Cleared before navigating, so a failed navigation does not leave the old document recorded as
  // shown.
  shown_.reset();
  if (auto shown = navigate(request.url, request.html, request.contentType); !shown.ok()) return shown;
  shown_ = Shown{request.url, request.html, request.contentType};
  return Status::OK();
}

// returnByValue makes the result plain JSON; a missing result or value gives a null Json.
Result<Json> ChromiumPagePainter::evaluate(const std::string& expression, bool awaitPromise) {
  auto evaluated = process_->devTools().call(
      "Runtime.evaluate",
      {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", awaitPromise}},
      tab_->session);
  if (!evaluated) return evaluated.error();
  if (evaluated->contains("exceptionDetails"))
    return PainterError("the page's script failed: " +
                        (*evaluated)["exceptionDetails"].value("text", std::string("exception")));
  return evaluated->contains("result") ? (*evaluated)["result"].value("value", Json()) : Json();
}

Result<WebPageReading> ChromiumPagePainter::read(const WebPagePaintRequest& request) {
  std::lock_guard call(callMu_);
  if (auto shown = show(request); !shown.ok()) return shown.error();
  auto value = evaluate(kReadScript);
  if (!value) return value.error();
  if (!value->is_object()) return PainterError("the browser read nothing from " + request.url);
  WebPageReading reading;
  reading.title = value->value("title", "");
  // Links are the raw href attributes, not resolved against the page's address; entries that are
  // not strings are skipped.
  if (value->contains("links") && (*value)["links"].is_array())
    for (const auto& link : (*value)["links"])
      if (link.is_string()) reading.links.push_back(link.get<std::string>());
  // A missing height reads as 0.
  reading.contentHeight = value->value("height", 0.0);
  return reading;
}

Result<Bitmap> ChromiumPagePainter::paint(const WebPagePaintRequest& request) {
  std::lock_guard call(callMu_);
  if (auto shown = show(request); !shown.ok()) return shown.error();
  // Only the vertical offset is applied; the page is always scrolled to x 0.
  if (auto scrolled = evaluate(ScrollScript(request.contentOffset.y), true); !scrolled)
    return scrolled.error();
  auto shot = process_->devTools().call("Page.captureScreenshot", {{"format", "png"}}, tab_->session);
  if (!shot) return shot.error();
  // The screenshot arrives as Base64 PNG data and is decoded into a bitmap.
  auto png = Base64Decode(shot->value("data", ""));
  if (!png) return PainterError("the browser's picture is not Base64");
  return DecodeImage(*png);
}

}  // namespace platform
