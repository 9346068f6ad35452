// Shared pieces of the content converters: the wrapper they write and the
// body and content type they read. Pure functions over elements the caller owns.
#pragma once

#include <optional>
#include <string>

#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/XMPPElement.h"
#include "value/CVXValue.h"

namespace cvxcontent {

// "root" holding "body" and the extension "x" with "contentType".
XMPPElementPtr wrapper(std::string body, std::string contentType);
// The text of the extension's "contentType"; none when either is missing.
std::optional<std::string> contentType(const XMPPElement& message);
// Whether an article card from this sender is believed: only the ship and its
// public account write articles. Anyone else's article is read as its text.
bool isBelievedArticle(const XMPPElement& message);
// The "body" text; none without a "body" child.
std::optional<std::string> body(const XMPPElement& message);
// The body read as a JSON object; none when it is missing or not an object.
std::optional<CVXValue> jsonObjectBody(const XMPPElement& message);
// A number as it goes on the wire: a whole number as an integer (640, not
// 640.0), as other clients and the server write and expect it; anything
// else unchanged.
CVXValue wireNumber(const CVXValue& value);
// A JSON value as text: texts as they are, numbers in decimal; none for null.
std::optional<std::string> textForm(const CVXValue& value);

}  // namespace cvxcontent
