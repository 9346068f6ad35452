#pragma once

// One XML element of a stanza: name, namespace, attributes and an ordered list
// of child elements and text. Not thread-safe: one queue builds or reads an
// element at a time. Elements are shared (std::shared_ptr) and belong to at
// most one parent; parsing runs libxml2 and returns a fresh tree owned by the caller.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class XMPPElement;
using XMPPElementPtr = std::shared_ptr<XMPPElement>;

// The outcome of parsing a text: an element, or the reason it was refused.
struct XMPPElementParseResult {
    XMPPElementPtr element;
    std::string error;
    explicit operator bool() const { return element != nullptr; }
};

// Reads a decimal integer the lenient way stanzas need: optional leading
// spaces and sign, then digits; a text that does not begin with a number
// reads 0, and values beyond 64 bits saturate.
int64_t XMPPDecimalInteger(std::string_view text);

// An iq answering `request`: of `type` ("result", "error"), with the
// request's id, addressed back to its sender.
XMPPElementPtr XMPPIQAnswer(const XMPPElement& request, std::string type);

class XMPPElement : public std::enable_shared_from_this<XMPPElement> {
    struct Token {};

public:
    using Attribute = std::pair<std::string, std::string>;

    // A new element without parent. An empty namespace means "inherit the
    // parent's" (what an element without its own xmlns means on the wire).
    static XMPPElementPtr make(std::string name, std::string xmlns = {});
    // Parses one element (with its children) from text. Refuses malformed
    // XML, document type declarations and more than one root.
    [[nodiscard]] static XMPPElementParseResult parse(std::string_view text);

    XMPPElement(Token, std::string name, std::optional<std::string> xmlns);
    XMPPElement(const XMPPElement&) = delete;
    XMPPElement& operator=(const XMPPElement&) = delete;

    const std::string& name() const { return name_; }
    // The namespace in force for this element: its own, else its parent's.
    std::string xmlns() const;
    void setXmlns(std::string xmlns) { xmlns_ = std::move(xmlns); }

    // Attributes in the order first set; setting one replaces the value of
    // one of the same name in place. "xmlns" is the namespace, not an attribute.
    std::optional<std::string> attribute(std::string_view name) const;
    void setAttribute(std::string_view name, std::string value);
    void removeAttribute(std::string_view name);
    const std::vector<Attribute>& attributes() const { return attributes_; }
    // Room for this many attributes and child nodes (elements and texts),
    // for a builder that knows them: no growing one by one.
    void reserve(size_t attributes, size_t nodes) {
        attributes_.reserve(attributes);
        nodes_.reserve(nodes);
    }
    std::optional<int64_t> attributeInteger(std::string_view name) const;

    // The concatenated text of the direct text children.
    std::string text() const;
    // Replaces every direct text child by one holding `text` (child elements stay).
    void setText(std::string text);
    void addText(std::string text);
    int64_t textInteger() const { return XMPPDecimalInteger(text()); }

    // Appends `child`. Refused (false) when it already has a parent, is this
    // element or one of its ancestors: an element has at most one parent.
    bool addChild(const XMPPElementPtr& child);
    // Takes this element out of its parent; it keeps its namespace.
    void detach();
    // A deep copy without parent, keeping the namespace in force.
    XMPPElementPtr copy() const;
    void removeChildren(std::string_view name);
    XMPPElementPtr parent() const { return parent_.lock(); }

    XMPPElementPtr firstChild(std::string_view name) const;
    XMPPElementPtr firstChild(std::string_view name, std::string_view xmlns) const;
    std::vector<XMPPElementPtr> children() const;
    std::vector<XMPPElementPtr> children(std::string_view name) const;
    // The text of the first child of that name, none when there is no such child.
    std::optional<std::string> childText(std::string_view name) const;

    // The element as XML text: namespaces written where they change, text
    // and attribute values escaped, characters XML cannot carry left out.
    std::string toString() const;

private:
    using Node = std::variant<XMPPElementPtr, std::string>;
    void write(std::string& out, std::string_view declaredNs, std::string_view ns) const;
    void copyInto(XMPPElement& target) const;

    std::string name_;
    std::optional<std::string> xmlns_;
    std::vector<Attribute> attributes_;
    std::vector<Node> nodes_;
    std::weak_ptr<XMPPElement> parent_;
};
