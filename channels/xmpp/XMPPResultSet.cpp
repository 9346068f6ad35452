/*
 * Maps the paging fields straight onto children of the wrapped element, with nothing cached, so a
 * change made through the element shows in the next read. Text and numbers share the private
 * helpers; only the index of "first" is handled apart, being an attribute. Around a null element,
 * reads answer as if the field were missing and writes do nothing.
 */
#include "channels/xmpp/XMPPResultSet.h"

XMPPResultSet::XMPPResultSet()
    : element_(XMPPElement::make("set", std::string(kXMPPResultSetNamespace))) {}

std::optional<std::string> XMPPResultSet::text(std::string_view name) const {
    return element_ ? element_->childText(name) : std::nullopt;
}

void XMPPResultSet::setText(std::string_view name, std::string value) {
    if (!element_) {
        return;
    }
    // An existing child is reused, so setting a field twice does not leave two children of one
    // name.
    if (auto child = element_->firstChild(name)) {
        child->setText(std::move(value));
        return;
    }
    auto child = XMPPElement::make(std::string(name));
    child->setText(std::move(value));
    element_->addChild(child);
}

int64_t XMPPResultSet::integer(std::string_view name, int64_t missing) const {
    auto child = element_ ? element_->firstChild(name) : nullptr;
    // The fallback covers only an absent child; one that is present is left to textInteger(),
    // whatever its text.
    return child ? child->textInteger() : missing;
}

std::optional<std::string> XMPPResultSet::after() const {
    return text("after");
}
void XMPPResultSet::setAfter(std::string value) {
    setText("after", std::move(value));
}
std::optional<std::string> XMPPResultSet::before() const {
    return text("before");
}
void XMPPResultSet::setBefore(std::string value) {
    setText("before", std::move(value));
}
std::optional<std::string> XMPPResultSet::first() const {
    return text("first");
}
void XMPPResultSet::setFirst(std::string value) {
    setText("first", std::move(value));
}
std::optional<std::string> XMPPResultSet::last() const {
    return text("last");
}
void XMPPResultSet::setLast(std::string value) {
    setText("last", std::move(value));
}

int64_t XMPPResultSet::firstIndex() const {
    auto first = element_ ? element_->firstChild("first") : nullptr;
    if (!first) {
        return -1;
    }
    return first->attributeInteger("index").value_or(0);
}

void XMPPResultSet::setFirstIndex(int64_t index) {
    if (!element_) {
        return;
    }
    auto first = element_->firstChild("first");
    // May run before setFirst(): the "first" made here has no text yet, and setFirst() later finds
    // and fills this same child.
    if (!first) {
        first = XMPPElement::make("first");
        element_->addChild(first);
    }
    first->setAttribute("index", std::to_string(index));
}

int64_t XMPPResultSet::count() const {
    // A missing "count" reads the same as a count of zero; a caller that must tell them apart has
    // to look in element().
    return integer("count", 0);
}
void XMPPResultSet::setCount(int64_t count) {
    setText("count", std::to_string(count));
}
int64_t XMPPResultSet::index() const {
    // Zero is a usable position here, so absence needs a value outside the range.
    return integer("index", -1);
}
void XMPPResultSet::setIndex(int64_t index) {
    setText("index", std::to_string(index));
}
int64_t XMPPResultSet::max() const {
    return integer("max", 0);
}
void XMPPResultSet::setMax(int64_t max) {
    setText("max", std::to_string(max));
}
