// Small readers shared by the notice converters. Pure functions.
#pragma once

#include <memory>
#include <string>

#include "channels/xmpp/XMPPElement.h"
#include "core/CVXExpandoObject.h"

namespace cvxnotice {

// The local part of an address ("alice" of "alice@ship/phone").
std::string nodeOf(std::string_view address);
// A group member's record: identifier = "username" + "@" + the XMPP domain,
// nickname = "nickname".
std::shared_ptr<CVXExpandoObject> memberRecord(const XMPPElement& member);
// Sets `property` to the text of `child` when the element has that child.
void setChildText(CVXExpandoObject& target, std::string_view property, const XMPPElement& element,
                  std::string_view child);

}  // namespace cvxnotice
