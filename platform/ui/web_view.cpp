/*
 * Turns fetched pages into a headless web view's state and drives its navigation. navigate and
 * loadHTMLString_baseURL ask the delegate, cancel any load in flight, stamp the new load with an
 * id and post webViewDidStartLoad. The answer comes back on the main run loop into finish, which
 * drops answers whose id is no longer current and parses the body with ParseWebPage. ParseWebPage
 * takes the charset from the response or a <meta> prescan, converts to UTF-8 through iconv and
 * walks the gumbo tree for title, links and an estimated height. An attached device painter may
 * then override that reading before commit moves the page into the back/forward history, which
 * link lists, clicks, document.title and the view form all read.
 */
#include "platform/ui/web_view.h"

#include <gumbo.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/device/device.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"
#include "platform/ui/web_page_painter.h"

namespace platform {

namespace {

constexpr const char* kWebViewErrorDomain = "OrvikWebViewErrorDomain";
// kNoPage is used when no page is committed, and kNoSuchLink when a link index or href matches
// nothing.
constexpr int64_t kNoPage = 1;
constexpr int64_t kNoSuchLink = 2;

// ---- Reading pages.

bool IsASCIISpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// document.title: the title's text with ASCII whitespace stripped and collapsed.
std::string CollapseWhitespace(std::string_view text) {
  std::string out;
  bool pendingSpace = false;
  for (char c : text) {
    if (IsASCIISpace(c)) {
      // A run of whitespace becomes one pending space, and only once some text has been written,
      // so leading space is dropped; trailing space never appears because the space is written
      // only before the next non-space, e.g. "  a \n b  " gives "a b".
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(' ');
    pendingSpace = false;
    out.push_back(c);
  }
  return out;
}

bool LooksLikeHTML(const Data& body) {
  // Used only when the response names no MIME type: the first 512 bytes, lower-cased, must begin
  // (after whitespace) with '<' and contain one of the listed tag openings anywhere in that
  // window; an empty or all-space body is not HTML.
  size_t n = std::min<size_t>(body.size(), 512);
  std::string head = ToLower(std::string_view(reinterpret_cast<const char*>(body.data()), n));
  size_t i = head.find_first_not_of(" \t\r\n\f");
  if (i == std::string::npos || head[i] != '<') return false;
  for (const char* tag :
       {"<!doctype html", "<html", "<head", "<body", "<title", "<p", "<div", "<a "})
    if (head.find(tag) != std::string::npos) return true;
  return false;
}

// <meta charset="x"> or <meta http-equiv content="...; charset=x"> near the
// start of the page, as a browser prescans for it.
std::optional<std::string> SniffMetaCharset(const Data& body) {
  size_t n = std::min<size_t>(body.size(), 1024);
  // Only the first 1024 bytes are searched, lower-cased, so any label returned is lower case.
  std::string head = ToLower(std::string_view(reinterpret_cast<const char*>(body.data()), n));
  for (size_t meta = head.find("<meta"); meta != std::string::npos;
       meta = head.find("<meta", meta + 5)) {
    size_t end = head.find('>', meta);
    // A <meta with no closing '>' inside the window ends the search.
    if (end == std::string::npos) break;
    std::string tag = head.substr(meta, end - meta);
    size_t at = tag.find("charset");
    if (at == std::string::npos) continue;
    // Skips spaces, '=' and quotes after the word, so charset="gbk", charset='gbk' and charset =
    // gbk all give gbk; the value runs to the next space, quote, ';', '/' or the end of the tag.
    at = tag.find_first_not_of(" \t=\"'", at + 7);
    if (at == std::string::npos) continue;
    size_t stop = tag.find_first_of(" \t\"';/>", at);
    std::string charset = tag.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
    if (!charset.empty()) return charset;
  }
  return std::nullopt;
}

// The bytes as UTF-8, from `charset` through iconv; bytes the charset does
// not define become U+FFFD. Absent when iconv does not know the charset.
std::optional<std::string> ConvertToUTF8(const Data& body, const std::string& charset) {
  // iconv_open signals failure with (iconv_t)-1, not null.
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // iconv advances a non-const input pointer, so the body is copied into a buffer it may move
  // through.
  std::vector<char> in(body.begin(), body.end());
  char* inp = in.data();
  size_t inLeft = in.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outp = buffer;
    size_t outLeft = sizeof buffer;
    // Converts as much as fits in the 4096-byte buffer; the output written is appended before the
    // result is examined, so nothing converted is lost on any path.
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    out.append(buffer, static_cast<size_t>(outp - buffer));
    if (r != static_cast<size_t>(-1)) continue;
    // E2BIG only means the buffer filled; the next pass starts with an empty one.
    if (errno == E2BIG) continue;
    // Each byte the charset rejects is replaced and skipped one at a time, so every pass consumes
    // input.
    if (errno == EILSEQ) {
      out.append("\xEF\xBF\xBD");
      ++inp;
      --inLeft;
      continue;
    }
    // The incomplete tail is dropped and the text converted so far is still returned.
    break;  // EINVAL: the text ends inside a character
  }
  iconv_close(cd);
  return out;
}

const char* AttributeValue(const GumboElement& element, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
  return a ? a->value : nullptr;
}

// Concatenates the raw text of every text, whitespace and CDATA node under the node in document
// order; comments add nothing. Used for <title>, whose result is collapsed afterwards.
void AppendText(const GumboNode* node, std::string& out) {
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
      node->type == GUMBO_NODE_CDATA) {
    out += node->v.text.text;
    return;
  }
  if (node->type != GUMBO_NODE_ELEMENT) return;
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i)
    AppendText(static_cast<const GumboNode*>(children.data[i]), out);
}

// Each of these tags adds 10 points to the height estimate in PageWalk; BR and HR count as blocks
// here.
bool IsBlock(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
      return true;
    default:
      return false;
  }
}

struct PageWalk {
  // The view's width in points that text is wrapped at.
  double width = 0;
  // The first <title> met, kept even when empty.
  std::optional<std::string> title;
  std::vector<std::string> links;
  double height = 0;

  // A headless page is never drawn; its height is estimated from its text
  // (about 8 points a character and 20 a line, wrapped at the view's
  // width), its blocks and its images, so that scrolling has a range.
  void walk(const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEXT) {
      size_t units = UTF16Length(CollapseWhitespace(node->v.text.text));
      // E.g. 50 UTF-16 units in a 320-point view need 400 points, so ceil(400 / 320) = 2 lines, 40
      // points; widths under 8 count as 8, which also keeps a zero width from dividing by zero.
      if (units > 0) height += 20 * std::ceil(units * 8.0 / std::max(width, 8.0));
      return;
    }
    // Whitespace, comment and CDATA nodes add no height and are not descended into.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) return;
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else {
      const GumboElement& e = node->v.element;
      switch (e.tag) {
        case GUMBO_TAG_TITLE:
          // Only the first <title> is kept, and no title's subtree is walked, so title text adds
          // no height.
          if (!title) {
            std::string text;
            AppendText(node, text);
            title = CollapseWhitespace(text);
          }
          return;
        // The contents of these elements add neither height nor links.
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_TEMPLATE:
          return;
        case GUMBO_TAG_A:
          // An <a> without href adds nothing, one with an empty href still adds an entry; its
          // children are walked, since this breaks rather than returns.
          if (const char* href = AttributeValue(e, "href")) links.emplace_back(href);
          break;
        case GUMBO_TAG_IMG: {
          const char* h = AttributeValue(e, "height");
          // A height that atof reads as positive counts as points, e.g. "48px" gives 48; no
          // attribute, zero or unreadable text counts 100.
          double declared = h ? std::atof(h) : 0;
          height += declared > 0 ? declared : 100;
          break;
        }
        default:
          // A and IMG never reach this, so they add no block height of their own.
          if (IsBlock(e.tag)) height += 10;
      }
      children = &e.children;
    }
    for (unsigned i = 0; i < children->length; ++i)
      walk(static_cast<const GumboNode*>(children->data[i]));
  }
};

}  // namespace

// The raw body and Content-Type are always kept; only HTML bodies are decoded and walked for
// title, links and height at `width`.
WebPage ParseWebPage(const HTTPURLResponse& response, const Data& body, double width) {
  WebPage page;
  page.statusCode = response.statusCode;
  auto mime = response.mimeType();
  // A declared MIME type decides; the body is sniffed only when the response names none. Non-HTML
  // returns without a title, links or height from the body.
  bool html =
      mime ? (*mime == "text/html" || *mime == "application/xhtml+xml") : LooksLikeHTML(body);
  page.mimeType = mime.value_or(html ? "text/html" : "application/octet-stream");
  page.document.assign(body.begin(), body.end());
  page.contentType = response.headers.get("Content-Type").value_or("");
  if (!html) return page;

  // Without a known charset, or when iconv cannot convert it, the bytes go to gumbo as they are,
  // which reads them as UTF-8.
  std::string text(body.begin(), body.end());
  auto charset = response.textEncodingName();
  // The response's own encoding name wins over a <meta> in the page.
  if (!charset) charset = SniffMetaCharset(body);
  if (charset) {
    std::string cs = ToLower(*charset);
    if (cs != "utf-8" && cs != "utf8" && cs != "us-ascii") {
      // A Latin-1 label means windows-1252 to every browser.
      if (cs == "iso-8859-1" || cs == "latin1") cs = "windows-1252";
      // When iconv does not know the label, the unconverted bytes are kept.
      if (auto converted = ConvertToUTF8(body, cs)) text = std::move(*converted);
    }
  }
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
  PageWalk walk;
  walk.width = width;
  walk.walk(output->document);
  // The walk has copied the title and links into its own strings, so the parse tree can be freed
  // before they are used.
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  page.title = walk.title.value_or("");
  page.links = std::move(walk.links);
  page.contentHeight = walk.height;
  return page;
}

// ---- The view.

WebView::WebView(const Rect& frame, std::shared_ptr<URLLoader> loader)
    : View(frame),
      loader_(std::move(loader)),
      scrollView_(std::make_shared<ScrollView>(Rect(Point(), frame.size))) {
  // The page's scroll view is added as a subview once this view is owned
  // (a view cannot adopt subviews while it is being made).
}

WebView::~WebView() {
  // Cancels a load still in flight; its answer could not reach the view anyway, as the posted
  // callback holds only a weak pointer.
  if (loading_ && loading_->handle) loading_->handle->cancel();
}

void WebView::attachScrollView() {
  // The scroll view is added only when sharedAs gives a pointer and it has no superview yet;
  // scrollView(), didMoveToSuperview and both load entry points all call this.
  if (!scrollView_->superview() && sharedAs<WebView>()) addSubview(scrollView_);
}

const std::shared_ptr<ScrollView>& WebView::scrollView() {
  attachScrollView();
  return scrollView_;
}

// Covers a web view put into a tree before anything asks for its scroll view.
void WebView::didMoveToSuperview() { attachScrollView(); }

URLLoader& WebView::loader() const {
  if (!loader_) return *URLLoader::shared();
  return *loader_;
}

void WebView::setFrame(const Rect& frame) {
  View::setFrame(frame);
  // Keeps the scroll view filling the web view from its origin, sized from the bounds after the
  // change.
  scrollView_->setFrame(Rect(Point(), bounds().size));
}

void WebView::setBounds(const Rect& bounds) {
  View::setBounds(bounds);
  scrollView_->setFrame(Rect(Point(), bounds.size));
}

void WebView::loadRequest(const URLRequest& request) {
  navigate(request, WebViewNavigationType::kOther, Move::kNew);
}

void WebView::reload() {
  // With a committed page, reloads it ignoring cached data and leaves history as it is; otherwise
  // (e.g. the first load failed) replays the last requested load as a new page with its cache
  // policy unchanged; with neither, nothing happens.
  if (current_) {
    URLRequest again = current_->request;
    again.cachePolicy = URLRequestCachePolicy::kReloadIgnoringCacheData;
    navigate(std::move(again), WebViewNavigationType::kReload, Move::kReload);
  } else if (lastRequest_) {
    navigate(*lastRequest_, WebViewNavigationType::kReload, Move::kNew);
  }
}

void WebView::goBack() {
  if (back_.empty()) return;
  // The history entry is only read here; the stacks move in commit once the page has loaded, so a
  // refused or failed back leaves them as they were.
  URLRequest previous = back_.back().request;
  // History moves accept cached data and load only when there is none.
  previous.cachePolicy = URLRequestCachePolicy::kReturnCacheDataElseLoad;
  navigate(std::move(previous), WebViewNavigationType::kBackForward, Move::kBack);
}

void WebView::goForward() {
  if (forward_.empty()) return;
  // As in goBack, forward_ is only read until the page commits.
  URLRequest next = forward_.back().request;
  next.cachePolicy = URLRequestCachePolicy::kReturnCacheDataElseLoad;
  navigate(std::move(next), WebViewNavigationType::kBackForward, Move::kForward);
}

void WebView::stopLoading() { cancelLoading(); }

void WebView::cancelLoading() {
  if (!loading_) return;
  // loading_ is cleared first so finish drops the cancelled load's answer; the failure reaches the
  // delegate later, on the main run loop, not from inside the caller.
  Loading cancelled = std::move(*loading_);
  loading_.reset();
  if (cancelled.handle) cancelled.handle->cancel();
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  Error error = MakeURLError(kURLErrorCancelled, cancelled.request.url);
  RunLoop::main().post([weak, error] {
    if (auto self = weak.lock()) self->fail(error);
  });
}

void WebView::navigate(URLRequest request, WebViewNavigationType type, Move move) {
  auto self = sharedAs<WebView>();
  attachScrollView();
  if (auto d = delegate()) {
    // A delegate that refuses leaves the load in flight, history and lastRequest_ untouched.
    if (!d->webView_shouldStartLoadWithRequest_navigationType(*this, request, type)) return;
  }
  // The replaced load's cancellation error is posted here, before this load's webViewDidStartLoad.
  cancelLoading();
  lastRequest_ = request;
  // finish compares this id with loading_ to drop answers from cancelled or replaced loads.
  uint64_t id = nextLoad_++;
  loading_ = Loading{id, request, move, nullptr};

  std::weak_ptr<WebView> weak = self;
  // Posted, so the delegate hears of the start only after navigate has returned.
  RunLoop::main().post([weak] {
    auto view = weak.lock();
    if (!view) return;
    if (auto d = view->delegate()) {
      TraceCallback("webViewDidStartLoad:");
      d->webViewDidStartLoad(*view);
    }
  });
  // The result is handed to finish on the main run loop, tagged with this load's id.
  auto handle = loader().load(std::move(request), [weak, id](Result<URLLoadResult> result) {
    RunLoop::main().post([weak, id, result = std::move(result)]() mutable {
      if (auto view = weak.lock()) view->finish(id, std::move(result));
    });
  });
  // The handle is kept only if loading_ still belongs to this load when load() returns.
  if (loading_ && loading_->id == id) loading_->handle = std::move(handle);
}

void WebView::loadHTMLString_baseURL(const std::string& html, const std::string& baseURL) {
  auto self = sharedAs<WebView>();
  attachScrollView();
  // The base URL stands as the request, so the delegate sees it and relative links resolve against
  // it.
  URLRequest request{.url = baseURL};
  if (auto d = delegate()) {
    if (!d->webView_shouldStartLoadWithRequest_navigationType(*this, request,
                                                              WebViewNavigationType::kOther))
      return;
  }
  cancelLoading();
  lastRequest_ = request;
  uint64_t id = nextLoad_++;
  loading_ = Loading{id, request, Move::kNew, nullptr};
  // A made-up 200 answer, declared as UTF-8 HTML, goes through the same finish path as a fetched
  // page without using the loader.
  URLLoadResult answer;
  answer.response.url = baseURL;
  answer.response.statusCode = 200;
  answer.response.headers.set("Content-Type", "text/html; charset=utf-8");
  answer.body = DataFromString(html);
  std::weak_ptr<WebView> weak = self;
  // Start and finish run in one posted task, so nothing can come between them.
  RunLoop::main().post([weak, id, answer = std::move(answer)]() mutable {
    auto view = weak.lock();
    if (!view) return;
    if (auto d = view->delegate()) {
      TraceCallback("webViewDidStartLoad:");
      d->webViewDidStartLoad(*view);
    }
    view->finish(id, Result<URLLoadResult>(std::move(answer)));
  });
}

void WebView::finish(uint64_t id, Result<URLLoadResult> result) {
  // An answer for a load that was cancelled or replaced was already reported.
  if (!loading_ || loading_->id != id) return;
  // loading_ is cleared before any delegate call, so a load started from those callbacks is not
  // touched by what follows.
  Loading done = std::move(*loading_);
  loading_.reset();
  auto self = sharedAs<WebView>();
  if (!result.ok()) {
    fail(result.error());
    return;
  }
  // Parsed at the view's width when the answer arrives, so the height estimate matches the view as
  // it is then.
  WebPage page = ParseWebPage(result->response, result->body, bounds().size.width);
  page.request = done.request;
  // A redirected answer's final URL replaces the requested one, so history and link resolution use
  // it.
  if (!result->response.url.empty()) page.request.url = result->response.url;
  // An attached painter's reading replaces the parser's title, links and height before the page is
  // committed.
  readWithPainter(page);
  commit(std::move(page), done.move);
  if (auto d = delegate()) {
    TraceCallback("webViewDidFinishLoad:");
    d->webViewDidFinishLoad(*this);
  }
}

void WebView::commit(WebPage page, Move move) {
  // kNew pushes the current page onto back_ and clears forward_; kBack and kForward move it to the
  // other stack and drop the entry just loaded; kReload only replaces it. E.g. back_ [A], current
  // B, goBack: forward_ [B], back_ [], current A.
  switch (move) {
    case Move::kNew:
      if (current_) back_.push_back(std::move(*current_));
      forward_.clear();
      break;
    case Move::kBack:
      if (current_) forward_.push_back(std::move(*current_));
      if (!back_.empty()) back_.pop_back();
      break;
    case Move::kForward:
      if (current_) back_.push_back(std::move(*current_));
      if (!forward_.empty()) forward_.pop_back();
      break;
    case Move::kReload:
      break;
  }
  double height = page.contentHeight;
  current_ = std::move(page);
  Size size = bounds().size;
  // The content is never shorter than the view, so a short page scrolls nowhere.
  scrollView_->setContentSize({size.width, std::max(height, size.height)});
  // A new page shows from its top.
  scrollView_->setContentOffset({0, 0});
}

bool WebView::readWithPainter(WebPage& page) const {
  // Only HTML pages go to the painter; false leaves the parser's reading as it was, as when no
  // painter is attached or its read fails.
  if (page.mimeType != "text/html" && page.mimeType != "application/xhtml+xml") return false;
  auto slot = DevicePagePainter::current();
  auto painter = slot ? slot->painter() : nullptr;
  if (!painter) return false;
  WebPagePaintRequest request;
  request.url = page.request.url;
  request.html = page.document;
  request.contentType = page.contentType;
  request.viewport = bounds().size;
  // Without a device the request keeps its default scale of 2.
  if (auto device = Device::current()) request.scale = device->screen().scale;
  auto reading = painter->read(request);
  if (!reading) return false;
  page.title = std::move(reading->title);
  page.links = std::move(reading->links);
  page.contentHeight = reading->contentHeight;
  return true;
}

void WebView::readPageAgain() {
  // Re-reads the committed page with the current painter; unlike commit the scroll offset is kept,
  // only pulled up to the new maximum when the page got shorter.
  if (!current_ || !readWithPainter(*current_)) return;
  Size size = bounds().size;
  scrollView_->setContentSize({size.width, std::max(current_->contentHeight, size.height)});
  Point offset = scrollView_->contentOffset(), highest = scrollView_->maximumContentOffset();
  if (offset.y > highest.y) scrollView_->setContentOffset({offset.x, highest.y});
}

void WebView::fail(const Error& error) {
  // Only reports; loading_ and history are left to the caller.
  if (auto d = delegate()) {
    TraceCallback("webView:didFailLoadWithError:");
    d->webView_didFailLoadWithError(*this, error);
  }
}

std::optional<URLRequest> WebView::request() const {
  if (!current_) return std::nullopt;
  return current_->request;
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  std::string_view s = script;
  auto trim = [&] {
    while (!s.empty() && IsASCIISpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsASCIISpace(s.back())) s.remove_suffix(1);
  };
  trim();
  if (!s.empty() && s.back() == ';') {
    s.remove_suffix(1);
    trim();
  }
  // Only the expression document.title is understood, after trimming whitespace and one trailing
  // semicolon, e.g. " document.title ; "; any other script gives "".
  if (s == "document.title") return title();
  return "";
}

// Each written href is resolved against the committed page's URL; hrefs that fail to resolve are
// left out, so indices here can differ from the page's raw links. An unparsable page URL gives
// none.
std::vector<std::string> WebView::linkURLs() const {
  std::vector<std::string> out;
  if (!current_) return out;
  auto base = URL::Parse(current_->request.url);
  if (!base) return out;
  for (const auto& href : current_->links)
    if (auto resolved = URL::Resolve(*base, href)) out.push_back(resolved->absoluteString());
  return out;
}

Status WebView::clickLinkAtIndex(size_t index) {
  if (!current_) return Error::WithMessage(kWebViewErrorDomain, kNoPage, "no page is shown");
  // The index counts in the resolved list, not the links as written.
  auto links = linkURLs();
  if (index >= links.size()) {
    return Error::WithMessage(kWebViewErrorDomain, kNoSuchLink,
                              "the page has no link " + std::to_string(index) + " (it has " +
                                  std::to_string(links.size()) + ")");
  }
  navigate(URLRequest{.url = links[index]}, WebViewNavigationType::kLinkClicked, Move::kNew);
  return Status::OK();
}

Status WebView::clickLink(const std::string& href) {
  if (!current_) return Error::WithMessage(kWebViewErrorDomain, kNoPage, "no page is shown");
  auto base = URL::Parse(current_->request.url);
  // Matches href either as written in the page or as its resolved absolute form; the first match
  // wins and navigation uses the resolved form.
  for (const auto& written : current_->links) {
    // An unparsable page URL matches nothing.
    if (!base) break;
    auto resolved = URL::Resolve(*base, written);
    if (!resolved) continue;
    if (written == href || resolved->absoluteString() == href) {
      navigate(URLRequest{.url = resolved->absoluteString()}, WebViewNavigationType::kLinkClicked,
               Move::kNew);
      return Status::OK();
    }
  }
  return Error::WithMessage(kWebViewErrorDomain, kNoSuchLink, "the page has no link to " + href);
}

Value WebView::stateJSON() const {
  // url is null when no page is committed.
  return Dictionary{{"url", current_ ? Value(current_->request.url) : Value()},
                    {"title", title()},
                    {"loading", isLoading()},
                    {"canGoBack", canGoBack()}};
}

void WebView::addJSONMembers(Dictionary& out) const {
  Value members = stateJSON();
  // Puts the web view's state into the view form beside the base members.
  for (const auto& [k, v] : members.asDictionary()) out.set(k, v);
}

// Searches depth first in stacking order, root first; the first WebView found is returned.
std::shared_ptr<WebView> WebView::findInTree(const std::shared_ptr<View>& root) {
  if (!root) return nullptr;
  if (auto web = std::dynamic_pointer_cast<WebView>(root)) return web;
  for (const auto& sub : root->subviews())
    if (auto found = findInTree(sub)) return found;
  return nullptr;
}

}  // namespace platform
