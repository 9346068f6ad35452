/*
 * Builds, edits, searches and writes a tree of elements, and hands the reading of text to the
 * engine module. An element owns its children through shared pointers and knows its parent by a
 * weak one, so parent and child do not keep each other alive. An element without a namespace of
 * its own finds it through its parents, hence the operations that part an element from its parent,
 * or copy it, first store the namespace in force. Writing goes the other way: toString resolves
 * the namespace once and write passes it down the tree.
 */
#include "channels/xmpp/XMPPElement.h"

#include <cctype>
#include <climits>

#include "channels/xmpp/XMPPEngine.h"

namespace {

// Decodes one UTF-8 sequence at text[i]; answers the code point and advances
// i, or answers -1 (and skips one byte) for a malformed sequence.
long decodeUtf8(std::string_view text, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = 0;
    long cp = 0;
    long min = 0;
    if ((b & 0xE0) == 0xC0) {
        extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
        ++i;
        return -1;
    }
    // The last byte of the sequence sits at i + extra and must lie inside the text: E2 82 at the
    // very end would need a third byte and is refused.
    if (i + extra >= text.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char c = byte(i + k);
        // Skipping only the lead byte lets the byte that broke the sequence be read again as a
        // possible start: E2 41 gives one -1, then the letter A.
        if ((c & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the end of Unicode. C0 AF is well formed
    // bit by bit but gives 0x2F, below the two-byte minimum of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += extra + 1;
    return cp;
}

bool allowedInXml(long cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Escapes for text or attribute values. A malformed UTF-8 sequence becomes
// U+FFFD and characters XML 1.0 cannot carry are left out: either would make
// the server close the whole stream.
void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    size_t i = 0;
    while (i < text.size()) {
        // A run of printable ASCII that needs no escape goes out at once.
        size_t run = i;
        while (run < text.size()) {
            auto c = static_cast<unsigned char>(text[run]);
            // The quote ends a run in plain text too, where the switch below writes it unchanged.
            // 0x7F and above need decoding first.
            if (c < 0x20 || c >= 0x7F || c == '&' || c == '<' || c == '>' || c == '"') {
                break;
            }
            ++run;
        }
        if (run > i) {
            out.append(text.substr(i, run - i));
            i = run;
            continue;
        }
        // decodeUtf8 moves i past the sequence, so its start is kept for the default case, which
        // copies the original bytes.
        size_t start = i;
        long cp = decodeUtf8(text, i);
        if (cp < 0) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        if (!allowedInXml(cp)) {
            continue;
        }
        switch (cp) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            // An XML reader turns a literal carriage return into a newline, so it goes out as a
            // reference in text as well as in attributes.
            case '\r':
                out += "&#xD;";
                break;
            case '"':
                out += attribute ? "&quot;" : "\"";
                break;
            // Readers normalize a literal newline or tab in an attribute value to a space; a
            // reference survives. In text both stay as they are.
            case '\n':
                out += attribute ? "&#xA;" : "\n";
                break;
            case '\t':
                out += attribute ? "&#x9;" : "\t";
                break;
            default:
                out.append(text.substr(start, i - start));
        }
    }
}

}  // namespace

// The request's sender becomes the receiver. An id or sender missing from the request is left out
// of the answer too, and the answer starts without a namespace of its own.
XMPPElementPtr XMPPIQAnswer(const XMPPElement& request, std::string type) {
    auto answer = XMPPElement::make("iq");
    answer->setAttribute("type", std::move(type));
    if (auto id = request.attribute("id")) {
        answer->setAttribute("id", std::move(*id));
    }
    if (auto from = request.attribute("from")) {
        answer->setAttribute("to", std::move(*from));
    }
    return answer;
}

int64_t XMPPDecimalInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so that INT64_MIN is reachable.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. At -922337203685477580 a
        // further 8 still fits and gives INT64_MIN exactly; for a 9 the limit is
        // -922337203685477579, so the value saturates.
        if (value < (INT64_MIN + digit) / 10) {
            return negative ? INT64_MIN : INT64_MAX;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    // INT64_MIN has no positive counterpart: 9223372036854775808 without a minus sign ends here
    // and becomes INT64_MAX.
    return value == INT64_MIN ? INT64_MAX : -value;
}

XMPPElementPtr XMPPElement::make(std::string name, std::string xmlns) {
    std::optional<std::string> ns;
    // Unset means inherited. That differs from setXmlns with an empty string, which stores an
    // explicit empty namespace and stops the lookup through the parents.
    if (!xmlns.empty()) {
        ns = std::move(xmlns);
    }
    return std::make_shared<XMPPElement>(Token{}, std::move(name), std::move(ns));
}

// Public so that make_shared can reach it, with a private Token type to steer other code to make.
// Elements need a shared_ptr owner because addChild takes weak_from_this.
XMPPElement::XMPPElement(Token, std::string name, std::optional<std::string> xmlns)
    : name_(std::move(name)), xmlns_(std::move(xmlns)) {}

XMPPElementParseResult XMPPElement::parse(std::string_view text) {
    const XMPPEngine* engine = xmppEngine();
    if (!engine) {
        return {nullptr, "the XML reader is not there"};
    }
    return engine->parseElement(text);
}

std::string XMPPElement::xmlns() const {
    if (xmlns_) {
        return *xmlns_;
    }
    auto p = parent_.lock();
    return p ? p->xmlns() : std::string();
}

std::optional<std::string> XMPPElement::attribute(std::string_view name) const {
    // Asking for xmlns yields a value even when no namespace is in force: an empty string, not
    // none.
    if (name == "xmlns") {
        return xmlns();
    }
    for (const auto& [n, v] : attributes_) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

void XMPPElement::setAttribute(std::string_view name, std::string value) {
    if (name == "xmlns") {
        xmlns_ = std::move(value);
        return;
    }
    for (auto& [n, v] : attributes_) {
        if (n == name) {
            v = std::move(value);
            return;
        }
    }
    attributes_.emplace_back(std::string(name), std::move(value));
}

void XMPPElement::removeAttribute(std::string_view name) {
    std::erase_if(attributes_, [&](const Attribute& a) { return a.first == name; });
}

// None means the attribute is absent; one that is present but not a number reads as 0.
std::optional<int64_t> XMPPElement::attributeInteger(std::string_view name) const {
    auto v = attribute(name);
    if (!v) {
        return std::nullopt;
    }
    return XMPPDecimalInteger(*v);
}

std::string XMPPElement::text() const {
    std::string out;
    for (const auto& node : nodes_) {
        if (auto* s = std::get_if<std::string>(&node)) {
            out += *s;
        }
    }
    return out;
}

// The new text lands after the child elements that stay, wherever the old text stood. An empty
// text just removes the old one.
void XMPPElement::setText(std::string text) {
    std::erase_if(nodes_, [](const Node& n) { return std::holds_alternative<std::string>(n); });
    addText(std::move(text));
}

void XMPPElement::addText(std::string text) {
    if (text.empty()) {
        return;
    }
    if (!nodes_.empty()) {
        // Text arriving in pieces extends the last node instead of adding one per piece; a child
        // element in between starts a new text node.
        if (auto* s = std::get_if<std::string>(&nodes_.back())) {
            *s += text;
            return;
        }
    }
    nodes_.emplace_back(std::move(text));
}

bool XMPPElement::addChild(const XMPPElementPtr& child) {
    // An expired parent counts as none, so a child that outlived its parent can be added
    // elsewhere.
    if (!child || !child->parent_.expired()) {
        return false;
    }
    // The walk starts at this element itself. A cycle would keep its elements alive for good and
    // make write recurse without end.
    for (const XMPPElement* a = this; a; a = a->parent_.lock().get()) {
        if (a == child.get()) {
            return false;
        }
    }
    child->parent_ = weak_from_this();
    nodes_.emplace_back(child);
    return true;
}

void XMPPElement::detach() {
    auto p = parent_.lock();
    if (!p) {
        return;
    }
    // Must come before the link to the parent is cut, since an inherited namespace can only be
    // found through it.
    if (!xmlns_) {
        xmlns_ = p->xmlns();
    }
    std::erase_if(p->nodes_, [this](const Node& n) {
        auto* e = std::get_if<XMPPElementPtr>(&n);
        return e && e->get() == this;
    });
    parent_.reset();
}

// Fills in attributes and nodes; the caller has already set the target's name and namespace.
// Children that inherit stay without a namespace of their own, as the copied parent above them
// supplies the same one.
void XMPPElement::copyInto(XMPPElement& target) const {
    target.attributes_ = attributes_;
    for (const auto& node : nodes_) {
        if (auto* e = std::get_if<XMPPElementPtr>(&node)) {
            auto c = std::make_shared<XMPPElement>(Token{}, (*e)->name_, (*e)->xmlns_);
            (*e)->copyInto(*c);
            c->parent_ = target.weak_from_this();
            target.nodes_.emplace_back(std::move(c));
        } else {
            target.nodes_.push_back(node);
        }
    }
}

XMPPElementPtr XMPPElement::copy() const {
    std::optional<std::string> ns = xmlns_;
    // Only the root of the copy needs its inherited namespace stored, because it has no parent to
    // ask.
    if (!ns && !xmlns().empty()) {
        ns = xmlns();
    }
    auto c = std::make_shared<XMPPElement>(Token{}, name_, std::move(ns));
    copyInto(*c);
    return c;
}

void XMPPElement::removeChildren(std::string_view name) {
    std::erase_if(nodes_, [&](const Node& n) {
        auto* e = std::get_if<XMPPElementPtr>(&n);
        if (e && (*e)->name_ == name) {
            // Someone else may still hold the removed child, so it is left as a proper root:
            // namespace stored first, then no parent.
            if (!(*e)->xmlns_) {
                (*e)->xmlns_ = xmlns();
            }
            (*e)->parent_.reset();
            return true;
        }
        return false;
    });
}

XMPPElementPtr XMPPElement::firstChild(std::string_view name) const {
    for (const auto& node : nodes_) {
        if (auto* e = std::get_if<XMPPElementPtr>(&node); e && (*e)->name_ == name) {
            return *e;
        }
    }
    return nullptr;
}

XMPPElementPtr XMPPElement::firstChild(std::string_view name, std::string_view xmlns) const {
    // A child without its own namespace has this element's: looked up once,
    // not once per child up the chain of parents.
    std::optional<std::string> inherited;
    for (const auto& node : nodes_) {
        auto* e = std::get_if<XMPPElementPtr>(&node);
        if (!e || (*e)->name_ != name) {
            continue;
        }
        if (!(*e)->xmlns_ && !inherited) {
            inherited = this->xmlns();
        }
        // The inherited value is filled in above whenever a child lacks its own, so the
        // dereference holds. An explicit empty namespace is compared as it is.
        if (((*e)->xmlns_ ? *(*e)->xmlns_ : *inherited) == xmlns) {
            return *e;
        }
    }
    return nullptr;
}

std::vector<XMPPElementPtr> XMPPElement::children() const {
    std::vector<XMPPElementPtr> out;
    out.reserve(nodes_.size());
    for (const auto& node : nodes_) {
        if (auto* e = std::get_if<XMPPElementPtr>(&node)) {
            out.push_back(*e);
        }
    }
    return out;
}

std::vector<XMPPElementPtr> XMPPElement::children(std::string_view name) const {
    std::vector<XMPPElementPtr> out;
    for (const auto& node : nodes_) {
        if (auto* e = std::get_if<XMPPElementPtr>(&node); e && (*e)->name_ == name) {
            out.push_back(*e);
        }
    }
    return out;
}

std::optional<std::string> XMPPElement::childText(std::string_view name) const {
    auto c = firstChild(name);
    if (!c) {
        return std::nullopt;
    }
    // A child without text gives an empty string, which callers can tell from a missing child.
    return c->text();
}

std::string XMPPElement::toString() const {
    std::string out;
    out.reserve(256);  // a typical stanza in one allocation
    // Passing an empty declared namespace makes the root write its own unless that is empty. The
    // temporary from xmlns() lives until write returns, so the views passed down stay valid.
    write(out, "", xmlns());
    return out;
}

// `ns` is the namespace in force here, passed down so that no element looks
// it up through its parents again.
void XMPPElement::write(std::string& out, std::string_view declaredNs, std::string_view ns) const {
    out += '<';
    out += name_;
    // Only a change is declared: a body inheriting from its message adds nothing, while a child
    // with an explicit empty namespace writes an empty xmlns to undo its parent's.
    if (ns != declaredNs) {
        out += " xmlns=\"";
        appendEscaped(out, ns, true);
        out += '"';
    }
    for (const auto& [n, v] : attributes_) {
        out += ' ';
        out += n;
        out += "=\"";
        appendEscaped(out, v, true);
        out += '"';
    }
    if (nodes_.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& node : nodes_) {
        if (auto* e = std::get_if<XMPPElementPtr>(&node)) {
            const auto& child = **e;
            child.write(out, ns, child.xmlns_ ? std::string_view(*child.xmlns_) : ns);
        } else {
            appendEscaped(out, std::get<std::string>(node), false);
        }
    }
    out += "</";
    out += name_;
    out += '>';
}
