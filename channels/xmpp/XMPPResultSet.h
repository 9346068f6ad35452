#pragma once

// Typed view over a result-set element ("set" in the rsm namespace) that
// pages a search. Wraps one shared element and keeps no other state; not
// thread-safe, like the element itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "channels/xmpp/XMPPElement.h"

inline constexpr std::string_view kXMPPResultSetNamespace = "http://jabber.org/protocol/rsm";

class XMPPResultSet {
public:
    explicit XMPPResultSet(XMPPElementPtr element) : element_(std::move(element)) {}
    // A new, empty "set".
    XMPPResultSet();
    static XMPPResultSet resultSetFromElement(XMPPElementPtr element) {
        return XMPPResultSet(std::move(element));
    }

    const XMPPElementPtr& element() const { return element_; }

    std::optional<std::string> after() const;
    void setAfter(std::string value);
    std::optional<std::string> before() const;
    void setBefore(std::string value);
    std::optional<std::string> first() const;
    void setFirst(std::string value);  // keeps an existing "index" attribute
    std::optional<std::string> last() const;
    void setLast(std::string value);

    // The "index" attribute of "first": -1 without "first", 0 without the attribute.
    int64_t firstIndex() const;
    void setFirstIndex(int64_t index);
    int64_t count() const;  // 0 when missing
    void setCount(int64_t count);
    int64_t index() const;  // -1 when missing
    void setIndex(int64_t index);
    int64_t max() const;  // 0 when missing
    void setMax(int64_t max);

private:
    std::optional<std::string> text(std::string_view name) const;
    void setText(std::string_view name, std::string value);
    int64_t integer(std::string_view name, int64_t missing) const;

    XMPPElementPtr element_;
};
