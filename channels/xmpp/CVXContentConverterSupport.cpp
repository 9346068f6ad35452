/*
 * Builds and reads the stanza parts that the content converters share, and settles how JSON
 * numbers are written. Reading goes from a child element to its text and from there to JSON, with
 * an empty optional when a step fails. Wire form and text form rest on one test for whole doubles,
 * so they agree on what counts as whole.
 */
#include "channels/xmpp/CVXContentConverterSupport.h"

#include <cmath>

#include "core/CVXFoundationEX.h"

namespace cvxcontent {

// The root is only a carrier: the chat converter detaches its children and adds them to its own
// message element.
XMPPElementPtr wrapper(std::string body, std::string contentType) {
    auto root = XMPPElement::make("root");
    root->reserve(0, 2);
    auto bodyElement = XMPPElement::make("body");
    bodyElement->setText(std::move(body));
    root->addChild(bodyElement);
    auto x = XMPPElement::make("x", kCVXNamespaceMessageExtension);
    auto type = XMPPElement::make("contentType");
    type->setText(std::move(contentType));
    x->addChild(type);
    root->addChild(x);
    return root;
}

std::optional<std::string> contentType(const XMPPElement& message) {
    auto x = message.firstChild("x", kCVXNamespaceMessageExtension);
    return x ? x->childText("contentType") : std::nullopt;
}

bool isBelievedArticle(const XMPPElement& message) {
    return contentType(message) == "article" &&
           (CVXIsFromServer(message) || CVXIsFromPublicAccount(message));
}

std::optional<std::string> body(const XMPPElement& message) {
    return message.childText("body");
}

std::optional<CVXValue> jsonObjectBody(const XMPPElement& message) {
    auto text = body(message);
    if (!text) {
        return std::nullopt;
    }
    // JSON that is not an object, such as a list or a bare number, is refused too, so callers can
    // look up keys at once.
    auto json = c_JSONObject(*text);
    if (!json || !json->isMap()) {
        return std::nullopt;
    }
    return json;
}

namespace {

// Doubles this large and beyond are no longer exact whole numbers.
constexpr double kExactIntegerLimit = 9.0e15;

// True for 640.0, false for 640.5 and for 9.0e15 itself. The limit also keeps the later toInt64()
// within the 64-bit range.
bool isWholeDouble(const CVXValue& value) {
    if (value.type() != CVXValue::Type::Double) {
        return false;
    }
    double d = value.toDouble();
    return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < kExactIntegerLimit;
}

}  // namespace

CVXValue wireNumber(const CVXValue& value) {
    return isWholeDouble(value) ? CVXValue(value.toInt64()) : value;
}

std::optional<std::string> textForm(const CVXValue& value) {
    // Comes before the general case so that 640.0 gives "640", whatever form toString() has for
    // doubles.
    if (isWholeDouble(value)) {
        return std::to_string(value.toInt64());
    }
    if (value.isString() || value.isNumber() || value.isBool()) {
        return value.toString();
    }
    return std::nullopt;
}

}  // namespace cvxcontent
