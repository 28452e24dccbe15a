// The headless web view. It loads pages through the URL loader (so
// certificates are verified, redirects followed, cookies kept per host, and
// each request's cache policy and time-out honoured), keeps a back and
// forward list, and knows of each page what a script can ask of it: the
// title and the links, which a script can follow as a user would, and the
// content height the page scrolls over. A real HTML parser reads them; while
// a browser engine is attached to the device (DevicePagePainter) the engine
// lays the page out and they come from it instead. The view itself runs no
// scripts: only "document.title" is evaluated.
//
// The delegate hears, on the main run loop as a phone's web view tells it:
// shouldStartLoadWithRequest:navigationType: (synchronously, before any
// load), then webViewDidStartLoad:, then exactly one of webViewDidFinishLoad:
// (any HTTP answer, error pages included) or webView:didFailLoadWithError:
// (no answer: no network, refused connection, bad address, time-out, TLS
// failure, or cancelled by stopLoading or by a newer load).
#ifndef ORVIK_PLATFORM_UI_WEB_VIEW_H_
#define ORVIK_PLATFORM_UI_WEB_VIEW_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/net/url_loader.h"
#include "platform/net/url_request.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

namespace platform {

class WebView;

enum class WebViewNavigationType : int64_t {
  kLinkClicked = 0,
  kFormSubmitted = 1,
  kBackForward = 2,
  kReload = 3,
  kFormResubmitted = 4,
  kOther = 5,
};

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // Returning false stops the navigation before anything is loaded.
  virtual bool webView_shouldStartLoadWithRequest_navigationType(WebView& /*webView*/,
                                                                 const URLRequest& /*request*/,
                                                                 WebViewNavigationType /*type*/) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView& /*webView*/) {}
  virtual void webViewDidFinishLoad(WebView& /*webView*/) {}
  virtual void webView_didFailLoadWithError(WebView& /*webView*/, const Error& /*error*/) {}
};

// A page that was shown: what a script can read from it.
struct WebPage {
  // The request that brought it, its URL the one that answered (after
  // redirects).
  URLRequest request;
  int statusCode = 0;
  std::string mimeType;
  // "" when the page has none or is not HTML.
  std::string title;
  // The href of every <a> with one, in document order, as written.
  std::vector<std::string> links;
  // The height of the laid-out content, for the scroll view: the engine's
  // when one read the page, else a rough estimate.
  double contentHeight = 0;
  // The answer's bytes and Content-Type, for an engine to draw the page
  // exactly as it was received.
  std::string document;
  std::string contentType;
};

class WebView : public View {
 public:
  // Loads through `loader`, or URLLoader::shared() when null.
  explicit WebView(const Rect& frame = Rect(), std::shared_ptr<URLLoader> loader = nullptr);
  ~WebView() override;
  std::string className() const override { return "UIWebView"; }

  // Not owned.
  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Starts a navigation (type "other"); a load in progress is cancelled
  // (it fails with kURLErrorCancelled).
  void loadRequest(const URLRequest& request);
  // Shows the text as an HTML page at `baseURL` without loading anything.
  void loadHTMLString_baseURL(const std::string& html, const std::string& baseURL);
  // Loads the current page again, bypassing the cache; with no page shown
  // yet, tries the last request again. Nothing without either.
  void reload();
  // Cancels the load in progress, which fails with kURLErrorCancelled.
  void stopLoading();
  bool canGoBack() const { return !back_.empty(); }
  bool canGoForward() const { return !forward_.empty(); }
  // Loads the previous (next) page, from the cache when it has it. The lists
  // move only when that load succeeds.
  void goBack();
  void goForward();
  bool isLoading() const { return loading_.has_value(); }

  // The current page's request; absent before a page has been shown.
  std::optional<URLRequest> request() const;
  const std::optional<WebPage>& currentPage() const { return current_; }
  // The current page's title ("" without a page).
  std::string title() const { return current_ ? current_->title : std::string(); }

  // "document.title" (spaces around it and a trailing ';' allowed) gives the
  // current page's title; every other script gives "".
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

  // The links of the current page resolved against its URL, in document
  // order (links that do not resolve are left out).
  std::vector<std::string> linkURLs() const;
  // Follows a link as a user's tap would (navigation type "link clicked"):
  // by its index among linkURLs(), or by its href as written or resolved.
  // An error, with nothing loaded, when there is no page or no such link.
  Status clickLinkAtIndex(size_t index);
  Status clickLink(const std::string& href);

  // Reads the current page again with the device's page painter, when one
  // is attached (it may have been attached after the page was shown):
  // title, links and content height, the offset kept within the new height.
  void readPageAgain();

  // The page's scroll view: a subview filling the web view.
  const std::shared_ptr<ScrollView>& scrollView();
  void didMoveToSuperview() override;

  void setFrame(const Rect& frame) override;
  void setBounds(const Rect& bounds) override;

  // {"url", "title", "loading", "canGoBack"}: the `show json` "webView" form.
  Value stateJSON() const;

  // The first web view in the tree under `root` (depth first), or null.
  static std::shared_ptr<WebView> findInTree(const std::shared_ptr<View>& root);

 protected:
  void addJSONMembers(Dictionary& out) const override;

 private:
  enum class Move { kNew, kBack, kForward, kReload };
  struct Loading {
    uint64_t id;
    URLRequest request;
    Move move;
    std::shared_ptr<URLLoadHandle> handle;
    // A page load holds the main loop's settle until it ends.
    std::shared_ptr<PendingScope> hold = std::make_shared<PendingScope>(RunLoop::main());
  };

  void navigate(URLRequest request, WebViewNavigationType type, Move move);
  void cancelLoading();
  void finish(uint64_t id, Result<URLLoadResult> result);
  void commit(WebPage page, Move move);
  // Replaces what the parser read by what the device's page painter reads;
  // false (the page unchanged) without a painter or when it cannot read it.
  bool readWithPainter(WebPage& page) const;
  void fail(const Error& error);
  URLLoader& loader() const;
  void attachScrollView();

  std::shared_ptr<URLLoader> loader_;
  std::weak_ptr<WebViewDelegate> delegate_;
  std::shared_ptr<ScrollView> scrollView_;
  std::optional<WebPage> current_;
  std::vector<WebPage> back_, forward_;
  std::optional<Loading> loading_;
  std::optional<URLRequest> lastRequest_;
  uint64_t nextLoad_ = 1;
};

// Reads what the web view needs from an answer: title, links and a content
// height for `width` points, from HTML (decoded from its charset) or from
// other content (no title, no links); keeps the answer's bytes.
WebPage ParseWebPage(const HTTPURLResponse& response, const Data& body, double width);

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_WEB_VIEW_H_
