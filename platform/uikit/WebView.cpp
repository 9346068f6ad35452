/*
 * Takes a web view's navigations from request to shown page. A request passes the scheme check and
 * the delegate, becomes the current history entry and goes to the backend, which is made on first
 * use. The backend answers through the start, commit, finish and fail calls, and these update the
 * loading flag, the entry's address and the text label before the delegate hears of them. The
 * history must be moved before the backend loads, because a commit writes its address into the
 * current entry. Layout, window changes and placeAll() lead to one placement check, which tells
 * the backend where the page lies and whether it can be seen.
 */
#include "platform/uikit/WebView.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "platform/dispatch/Queue.h"
#include "platform/graphics/Font.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/WebCookieStorage.h"
#include "platform/uikit/Window.h"

namespace platform::uikit {

namespace {

// Built on first call, so it can be used while other statics are still being set up. It stays
// empty until setBackendFactory() fills it, and backend() tests for that.
WebView::BackendFactory& factory() {
    static WebView::BackendFactory f;
    return f;
}

// Every live web view, for placing their browser views again. Never
// destroyed: a web view that a static or the exit's clean-up holds is freed
// after the statics of this file and still takes itself out of the list.
std::vector<WebView*>& liveWebViews() {
    static auto* views = new std::vector<WebView*>();
    return *views;
}

// Whether `view` or a view inside it (where it does not clip) is drawn and
// overlaps `area` (window coordinates).
bool drawnOver(const View& view, const Rect& area) {
    // A hidden or nearly clear view hides its subviews with it, so the whole branch is skipped.
    if (view.isHidden() || view.alpha() <= 0.01) {
        return false;
    }
    Rect frame = view.convertRectToView(view.bounds(), nullptr);
    // Both sides must be positive: frames that merely touch share no area and do not count as
    // overlapping.
    if (frame.intersection(area).size.width > 0 && frame.intersection(area).size.height > 0) {
        return true;
    }
    // A clipping view that misses the area cannot show a subview there. One that does not clip may
    // have subviews outside its own frame, so those are searched.
    if (view.clipsToBounds()) {
        return false;
    }
    for (const auto& sub : view.subviews()) {
        if (drawnOver(*sub, area)) {
            return true;
        }
    }
    return false;
}

// A page's text is kept whole; a larger reply is no page a screen shows.
constexpr size_t kMaxPageBytes = 8u << 20;

std::string schemeOf(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) {
        return {};
    }
    std::string s = url.substr(0, colon);
    for (char& c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') {
            return {};
        }
        c = static_cast<char>(std::tolower(u));
    }
    return s;
}

// Loads pages over HTTP and keeps their text; runs no script.
class HeadlessBackend : public WebViewBackend {
public:
    explicit HeadlessBackend(WebView& view) : view_(view) {}

    // Each load, loadHTML and stop raises generation_, and the queued answers carry the number
    // they were made with. An answer whose number is no longer current is dropped, so a slow reply
    // cannot replace a newer page.
    void load(const URLRequest& request) override {
        uint64_t gen = ++generation_;
        std::weak_ptr<View> weak = view_.ptr();
        started(gen);
        net::HttpRequest http;
        http.url = request.url;
        // At least one second, so a timeout of 0 becomes 1000 ms. Multiplying before the cast
        // keeps fractions: 1.5 gives 1500 ms.
        http.timeout = std::chrono::milliseconds(
            static_cast<int64_t>(std::max(1.0, request.timeoutInterval) * 1000));
        http.maxResponseBytes = kMaxPageBytes;
        if (auto cookies = WebCookieStorage::shared().cookieHeaderForURL(request.url);
            !cookies.empty()) {
            http.headers.emplace_back("Cookie", std::move(cookies));
        }
        auto* self = this;
        net::HttpClient::send(std::move(http), dispatch::mainQueue(),
                              [weak, gen, self, url = request.url](const net::HttpResult& r) {
                                  // The page is the main document of its own load.
                                  WebCookieStorage::shared().storeFromReply(url, r.headers, url);
                                  // The view is locked before `self` is read, since `self` is gone
                                  // once the view is. The cookies above are stored even when the
                                  // reply itself is then dropped.
                                  auto view = std::static_pointer_cast<WebView>(weak.lock());
                                  // The backend lives as long as its view.
                                  if (!view || self->generation_ != gen) {
                                      return;
                                  }
                                  if (r.ok) {
                                      // Commit comes before finish: backendDidFinish() reads the
                                      // fragment from the address that the commit has put into the
                                      // history.
                                      view->backendDidCommit(url);
                                      view->backendDidFinish(r.body);
                                  } else {
                                      view->backendDidFail({r.errorCode, r.errorDescription, url});
                                  }
                              });
    }

    // Answers through the main queue like a real load, so the caller returns before the delegate
    // hears of a start or a finish. The start is queued first.
    void loadHTML(const std::string& html, const std::string& baseURL) override {
        uint64_t gen = ++generation_;
        started(gen);
        std::weak_ptr<View> weak = view_.ptr();
        auto* self = this;
        std::string shown = baseURL.empty() ? "about:blank" : baseURL;
        dispatch::mainQueue()->async([weak, gen, self, html, shown] {
            auto view = std::static_pointer_cast<WebView>(weak.lock());
            if (view && self->generation_ == gen) {
                view->backendDidCommit(shown);
                view->backendDidFinish(html);
            }
        });
    }

    // Makes the queued answers stale, a start not yet reported included. The HTTP request itself
    // is not cancelled; its reply is ignored when it comes.
    void stop() override { ++generation_; }

    // The base class's run() also ends here, so scripts run without a result are recorded too.
    std::string evaluate(const std::string& script) override {
        view_.recordScript(script);
        return {};
    }

private:
    // Queued, with the number checked again when it runs. Two loads in a row make numbers 1 and 2,
    // and the start of 1 is dropped, so the delegate hears of one start.
    void started(uint64_t gen) {
        std::weak_ptr<View> weak = view_.ptr();
        auto* self = this;
        dispatch::mainQueue()->async([weak, gen, self] {
            auto view = std::static_pointer_cast<WebView>(weak.lock());
            if (view && self->generation_ == gen) {
                view->backendDidStart();
            }
        });
    }

    WebView& view_;
    uint64_t generation_ = 0;
};

std::string lowerASCII(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        // The cast matters: tolower() is undefined for a negative char, which a UTF-8 byte can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// The name of the tag that starts at `open` ('<'), lower-cased.
std::string tagName(const std::string& html, size_t open) {
    // A leading slash is stepped over, so "</DIV>" and "<div class=x>" both give "div". A
    // comment's "<!--" gives an empty name.
    size_t i = open + 1;
    if (i < html.size() && html[i] == '/') {
        ++i;
    }
    size_t start = i;
    while (i < html.size() && std::isalnum(static_cast<unsigned char>(html[i]))) {
        ++i;
    }
    return lowerASCII(std::string_view(html).substr(start, i - start));
}

// The part of the page inside the element whose id is `id`; empty when none.
std::string elementWithId(const std::string& html, const std::string& id) {
    // The double-quoted form is tried first, then the single-quoted one.
    for (const char* quote : {"\"", "'"}) {
        std::string attribute = "id=" + std::string(quote) + id + quote;
        size_t at = html.find(attribute);
        if (at == std::string::npos) {
            continue;
        }
        // The tag around the attribute runs from the last '<' before it to the next '>' after it.
        size_t open = html.rfind('<', at);
        size_t close = html.find('>', at);
        if (open == std::string::npos || close == std::string::npos) {
            return {};
        }
        std::string name = tagName(html, open);
        // Same-named elements inside it nest; the first unmatched end closes it.
        int depth = 1;
        size_t i = close + 1;
        // In <div id="a"><div>x</div>y</div> the depth goes 1, 2, 1, 0, so the result is
        // <div>x</div>y. Tags with another name leave the depth alone.
        while (depth > 0) {
            size_t next = html.find('<', i);
            if (next == std::string::npos) {
                // An element that is not closed runs to the end of the page.
                return html.substr(close + 1);
            }
            bool ending = next + 1 < html.size() && html[next + 1] == '/';
            if (tagName(html, next) == name) {
                depth += ending ? -1 : 1;
            }
            if (depth == 0) {
                // Leaves out both the '>' and the '<'. In <p id="a">abc</p> close is 9 and next is
                // 13, which gives the 3 characters from 10 on.
                return html.substr(close + 1, next - close - 1);
            }
            i = next + 1;
        }
    }
    return {};
}

// Takes the name without its '&' and ';'. An unknown entity is written back as it stood, so
// "&copy;" stays "&copy;".
void appendEntity(std::string_view entity, std::string& out) {
    static const std::pair<std::string_view, std::string_view> known[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"#39", "'"}, {"nbsp", " "}};
    for (const auto& [name, text] : known) {
        if (entity == name) {
            out += text;
            return;
        }
    }
    out += "&" + std::string(entity) + ";";
}

}  // namespace

// Works in two passes: the first drops the markup and puts a line break for each block tag, the
// second folds the white space. <p>a</p><p>b</p> first becomes "\na\n\nb\n" and then "a\nb".
std::string WebView::readableText(const std::string& html, const std::string& fragment) {
    std::string part;
    if (!fragment.empty()) {
        // "news/12" looks for the id "news"; without a slash, find() gives npos and the whole
        // fragment is the id. When nothing is found, or the element is empty, the whole page is
        // used.
        part = elementWithId(html, fragment.substr(0, fragment.find('/')));
    }
    const std::string& source = part.empty() ? html : part;
    static const char* const kBlocks[] = {"p",  "div", "br", "li", "h1",     "h2",     "h3",
                                          "h4", "tr",  "ul", "ol", "header", "section"};
    std::string raw;
    size_t i = 0;
    while (i < source.size()) {
        char c = source[i];
        if (c == '<') {
            std::string name = tagName(source, i);
            bool ending = i + 1 < source.size() && source[i + 1] == '/';
            size_t close = source.find('>', i);
            // A tag that is cut off ends the text, rather than showing half a tag.
            if (close == std::string::npos) {
                break;
            }
            i = close + 1;
            if (!ending &&
                (name == "script" || name == "style" || name == "head" || name == "title")) {
                // Lower-casing keeps the length, so the position found in the copy is also an
                // offset from `i` in the source. `i` stops on the "</", and the next turn skips
                // that end tag like any other.
                size_t end = lowerASCII(source.substr(i)).find("</" + name);
                if (end == std::string::npos) {
                    break;
                }
                i += end;
                continue;
            }
            for (const char* block : kBlocks) {
                if (name == block) {
                    raw += '\n';
                    break;
                }
            }
        } else if (c == '&') {
            size_t semi = source.find(';', i);
            // A name has at most 7 characters: for "&nbsp;" the distance is 5. With a semicolon
            // farther off, or none, the '&' is plain text.
            if (semi != std::string::npos && semi - i <= 8) {
                appendEntity(std::string_view(source).substr(i + 1, semi - i - 1), raw);
                i = semi + 1;
            } else {
                raw += c;
                ++i;
            }
        } else {
            // A line break in the source is white space; only tags break lines.
            raw += c == '\n' ? ' ' : c;
            ++i;
        }
    }
    // White space runs become one blank; blank lines go.
    std::string text;
    // A blank is remembered here and written only when a visible character follows on the same
    // line. So runs shrink to one, and blanks at the start or end of a line vanish.
    bool space = false;
    for (char c : raw) {
        if (c == '\n') {
            while (!text.empty() && text.back() == ' ') {
                text.pop_back();
            }
            if (!text.empty() && text.back() != '\n') {
                text += '\n';
            }
            space = false;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            space = !text.empty() && text.back() != '\n';
        } else {
            if (space) {
                text += ' ';
            }
            space = false;
            text += c;
        }
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// A web view that already has its backend keeps it, since backend() asks the factory only while it
// has none.
void WebView::setBackendFactory(BackendFactory f) {
    factory() = std::move(f);
}

void WebView::setCookieAcceptPolicy(CookieAcceptPolicy policy) {
    WebCookieStorage::shared().setAcceptPolicy(policy);
}

CookieAcceptPolicy WebView::cookieAcceptPolicy() {
    return WebCookieStorage::shared().acceptPolicy();
}

WebView::WebView(const Rect& frame) : View(frame), scrollView_(ScrollView::create()) {
    scrollView_->setFrame(bounds());
    scrollView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(scrollView_);
    // The list holds plain pointers and keeps no view alive; the destructor takes this one out
    // again.
    liveWebViews().push_back(this);
}

WebView::~WebView() {
    auto& views = liveWebViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

// Makes the backend on first need. Without a factory, or when the factory returns null, the
// headless one steps in.
WebViewBackend& WebView::backend() {
    if (!backend_) {
        backend_ = factory() ? factory()(*this) : nullptr;
        if (!backend_) {
            backend_ = std::make_unique<HeadlessBackend>(*this);
        }
        // Earlier layouts had no backend to tell, so the new one gets its placement now.
        placeBackend();
    }
    return *backend_;
}

// Lower-cased because schemeOf() lower-cases the address; "Native" would otherwise not match
// "native:call".
void WebView::setBridgeScheme(std::string scheme) {
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bridgeScheme_ = std::move(scheme);
}

WebView::SchemeKind WebView::kindOf(const std::string& url) const {
    std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https") {
        return SchemeKind::Page;
    }
    // The empty test is needed when no bridge is set: "page.html" has no scheme, and "" would
    // equal the unset bridge scheme. Pages are tested first, so http stays a page even if it were
    // set as the bridge.
    if (!scheme.empty() && scheme == bridgeScheme_) {
        return SchemeKind::Bridge;
    }
    return SchemeKind::Refused;
}

// Queued, so the delegate hears of the failure after the call that caused it has returned. If the
// view or the delegate is gone by then, nothing happens.
void WebView::failSoon(const WebViewError& error) {
    std::weak_ptr<View> weak = ptr();
    dispatch::mainQueue()->async([weak, error] {
        if (auto view = std::static_pointer_cast<WebView>(weak.lock())) {
            if (auto d = view->delegate()) {
                d->webViewDidFailLoadWithError(*view, error);
            }
        }
    });
}

bool WebView::approve(const URLRequest& request, WebViewNavigationType type) {
    // Holds the view while the delegate answers, as the delegate may let go of the last reference
    // to it.
    auto keep = ptr();
    SchemeKind kind = kindOf(request.url);
    if (kind == SchemeKind::Refused) {
        failSoon({kWebViewErrorUnsupportedURL, "unsupported URL", request.url});
        return false;
    }
    auto d = delegate();
    bool allowed = d ? d->webViewShouldStartLoadWithRequest(*this, request, type) : true;
    // A bridge address gives false whatever the delegate says: asking the delegate was the call
    // itself. Without a delegate, pages may load.
    return kind == SchemeKind::Page && allowed;
}

// Drops the entries ahead before adding. With A, B, C and index_ 1, pushing D leaves A, B, D and
// index_ 2. The first push starts from index_ -1, which resizes to 0.
void WebView::push(const URLRequest& request) {
    history_.resize(static_cast<size_t>(index_ + 1));
    history_.push_back(request);
    ++index_;
}

void WebView::loadRequest(const URLRequest& request) {
    if (approve(request, WebViewNavigationType::Other)) {
        push(request);
        backend().load(request);
    }
}

// Skips approve(), because kindOf() would refuse "about:blank"; the delegate is asked directly
// instead. The history entry keeps the address, not the HTML.
void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    URLRequest request{baseURL.empty() ? "about:blank" : baseURL};
    auto d = delegate();
    if (d && !d->webViewShouldStartLoadWithRequest(*this, request, WebViewNavigationType::Other)) {
        return;
    }
    push(request);
    backend().loadHTML(html, baseURL);
}

void WebView::reload() {
    if (index_ < 0) {
        return;
    }
    // A copy, not a reference: the delegate asked in approve() may start another load and so
    // change history_.
    URLRequest request = history_[static_cast<size_t>(index_)];
    if (approve(request, WebViewNavigationType::Reload)) {
        backend().load(request);
    }
}

void WebView::stopLoading() {
    // Tests backend_ instead of calling backend(), so stopping an unused view does not make a
    // backend. The delegate is not told.
    if (backend_) {
        backend_->stop();
    }
    loading_ = false;
}

void WebView::goBack() {
    if (!canGoBack()) {
        return;
    }
    URLRequest request = history_[static_cast<size_t>(index_ - 1)];
    if (approve(request, WebViewNavigationType::BackForward)) {
        // Moved only after approval, so a refusal leaves the current entry as it was, and before
        // the load, so that the commit reaches the right entry.
        --index_;
        backend().load(request);
    }
}

// The entries ahead are still there after goBack(), which moves the index without cutting. With
// three entries and index_ 1 this goes to 2, and then canGoForward() is false.
void WebView::goForward() {
    if (!canGoForward()) {
        return;
    }
    URLRequest request = history_[static_cast<size_t>(index_ + 1)];
    if (approve(request, WebViewNavigationType::BackForward)) {
        ++index_;
        backend().load(request);
    }
}

URLRequest WebView::request() const {
    return index_ < 0 ? URLRequest{} : history_[static_cast<size_t>(index_)];
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    return backend().evaluate(script);
}

void WebView::runJavaScript(const std::string& script) {
    backend().run(script);
}

void WebView::pageNavigate(const std::string& url, WebViewNavigationType type, PageFrame frame) {
    if (frame != PageFrame::Main) {
        return;
    }
    // Goes the way a real backend reports a bridge call, so the request carries the address of the
    // committed document.
    if (kindOf(url) == SchemeKind::Bridge) {
        backendBridgeCall(url, type);
        return;
    }
    URLRequest request{url};
    if (approve(request, type)) {
        push(request);
        backend().load(request);
    }
}

void WebView::backendDidStart() {
    loading_ = true;
    if (auto d = delegate()) {
        d->webViewDidStartLoad(*this);
    }
}

// After a redirect the entry takes the final address, so request() and a reload use that one. An
// empty address leaves the entry alone.
void WebView::backendDidCommit(const std::string& url) {
    committedURL_ = url;
    if (index_ >= 0 && !url.empty()) {
        history_[static_cast<size_t>(index_)].url = url;
    }
}

// Takes the page's text and lays it out before the delegate is told. Empty content gives empty
// text, so a backend that passes none causes no label to be made.
void WebView::backendDidFinish(const std::string& content) {
    loading_ = false;
    content_ = content;
    std::string url = request().url;
    size_t hash = url.find('#');
    pageText_ = content.empty()
                    ? std::string()
                    : readableText(content, hash == std::string::npos ? std::string()
                                                                      : url.substr(hash + 1));
    // The label is made for the first page that has text and used again for later ones; a page
    // without text hides it.
    if (!pageText_.empty() && !textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setAutoresizingMask(FlexibleWidth);
        textLabel_->setNumberOfLines(0);
        textLabel_->setFont(graphics::Font::systemFontOfSize(14));
        textLabel_->setTextColor(Color::rgba(29 / 255.0, 43 / 255.0, 58 / 255.0));
        scrollView_->addSubview(textLabel_);
        setBackgroundColor(Color::white(1));
    }
    if (textLabel_) {
        // From the top, as a browser lays a page out.
        double width = std::max(0.0, bounds().size.width - 24);
        textLabel_->setText(pageText_);
        // The width leaves 12 points on each side: a view 320 wide gives 296. The large height
        // lets the text wrap as far as it needs, and the content height adds 12 above and below.
        Size fit = textLabel_->sizeThatFits({width, 100000});
        textLabel_->setFrame({12, 12, width, fit.height});
        scrollView_->setContentSize({bounds().size.width, fit.height + 24});
        textLabel_->setHidden(pageText_.empty());
    }
    if (auto d = delegate()) {
        d->webViewDidFinishLoad(*this);
    }
}

void WebView::backendDidFail(const WebViewError& error) {
    loading_ = false;
    if (auto d = delegate()) {
        d->webViewDidFailLoadWithError(*this, error);
    }
}

// Only answers. The history changes later, when the backend reports the start through
// backendDidStartPageNavigation().
bool WebView::backendShouldNavigate(const std::string& url, WebViewNavigationType type) {
    if (kindOf(url) == SchemeKind::Bridge) {
        return false;
    }
    return approve(URLRequest{url}, type);
}

void WebView::backendDidStartPageNavigation(const std::string& url, WebViewNavigationType type) {
    // A reload stays on its entry, and a push for back or forward would cut off the entries ahead.
    if (type != WebViewNavigationType::BackForward && type != WebViewNavigationType::Reload) {
        push(URLRequest{url});
    }
}

void WebView::backendBridgeCall(const std::string& url, WebViewNavigationType type) {
    URLRequest request{url};
    // The committed address, not request().url, which may already name a page still loading.
    request.sourceDocumentURL = committedURL_;
    approve(request, type);
}

void WebView::layoutSubviews() {
    placeBackend();
}

void WebView::didMoveToWindow() {
    placeBackend();
}

bool WebView::isCovered() const {
    Rect area = convertRectToView(bounds(), nullptr);
    // Climbs from this view to the top. At each level the siblings after it are drawn above it, so
    // only those are tested; the view's own subviews do not count.
    for (const View* v = this; v->superview(); v = v->superview()) {
        const auto& siblings = v->superview()->subviews();
        auto at = std::find_if(siblings.begin(), siblings.end(),
                               [v](const View::Ptr& s) { return s.get() == v; });
        for (auto it = at == siblings.end() ? at : at + 1; it != siblings.end(); ++it) {
            if (drawnOver(**it, area)) {
                return true;
            }
        }
    }
    Window* mine = window();
    auto windows = Window::windows();
    auto at = std::find(windows.begin(), windows.end(), mine);
    // Also catches a view without a window: null is not in the list, so `mine` is not used below.
    if (at == windows.end()) {
        return false;
    }
    // Goes through screen coordinates to compare windows. With this window at (0, 20), a point
    // (10, 30) is (10, 50) on screen, and (10, 10) in a window at (0, 40).
    Rect onScreen = area.offsetBy(mine->frame().origin.x, mine->frame().origin.y);
    for (auto it = at + 1; it != windows.end(); ++it) {
        Window* w = *it;
        Rect local = onScreen.offsetBy(-w->frame().origin.x, -w->frame().origin.y);
        for (const auto& sub : w->subviews()) {
            // The window's subviews are tested, not the window itself, so an empty window above
            // the page does not cover it.
            if (!w->isHidden() && drawnOver(*sub, local)) {
                return true;
            }
        }
    }
    return false;
}

bool WebView::isPageShown() const {
    if (!window()) {
        return false;
    }
    for (const View* v = this; v; v = v->superview()) {
        if (v->isHidden() || v->alpha() <= 0.01) {
            return false;
        }
    }
    Rect area = convertRectToView(bounds(), nullptr);
    return area.size.width > 0 && area.size.height > 0 && !isCovered();
}

void WebView::placeAll() {
    // Loops over a copy, so a web view added meanwhile does not invalidate the iteration.
    for (WebView* view : std::vector<WebView*>(liveWebViews())) {
        view->placeBackend();
    }
}

void WebView::placeBackend() {
    if (!backend_) {
        return;
    }
    Rect frame = convertRectToView(bounds(), nullptr);
    bool visible = isPageShown();
    // The backend hears only of changes. While the page stays unseen, a new frame is not reported;
    // when it shows again the visibility differs, and the frame is sent along. placed_ lets the
    // first report through.
    if (placed_ && visible == placedVisible_ && (!visible || frame == placedFrame_)) {
        return;
    }
    // Saved before the call, so if the backend causes another placement check with nothing
    // changed, that one ends at the test above.
    placed_ = true;
    placedFrame_ = frame;
    placedVisible_ = visible;
    backend_->placementChanged(frame, visible);
}

}  // namespace platform::uikit
