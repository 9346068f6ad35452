/*
 * Reads the group service's notices out of message stanzas and writes none. fromElement() filters
 * by extension, then by sender, then by bare address, and hands the first extension it finds to
 * the parser for that namespace. The parser picks a notice code by the child element present, and
 * notice() creates the message with that code and the stanza's sender as peer. Absent attributes
 * leave their properties unset, while an extension without a child its parser knows gives null. No
 * state is kept between stanzas.
 */
#include "channels/xmpp/CVXNotificationSupport.h"
#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "channels/xmpp/XMPPJID.h"

namespace {

using Notice = std::shared_ptr<CVXNotificationMessage>;

// The array reference takes exactly five characters, four of code and the terminator, so a literal
// of another length does not compile. The peer is the group and not the acting member, because
// fromElement() has already required the bare address.
Notice notice(const char (&code)[5], const XMPPElement& message) {
    auto n = CVXNotificationMessage::notificationForType(CVXMakeFourCC(code));
    n->setPeer(message.attribute("from").value_or(""));
    return n;
}

// Group notices: dissolution, information changes, applications and their
// answers, invitations, joins, exits, kicks and nickname changes. Only the
// server's group service sends them: the same elements from a passenger's
// address are not notices.
class CVXGroupNotificationConverter : public CVXXMPPMessageConverter {
public:
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessage>&) override { return nullptr; }

    std::shared_ptr<CVXMessage> fromElement(const XMPPElementPtr& element) override {
        // Every chat message passes here first: one without a group
        // extension is told apart before its sender, whose address costs
        // far more to prepare than a look at the children.
        if (element->name() != "message" || !p_hasGroupExtension(*element) ||
            !CVXIsFromGroupService(*element)) {
            return nullptr;
        }
        // A group speaks for itself from its bare address; with a member's
        // resource it is relaying what that member wrote.
        auto from = XMPPJID::parse(element->attribute("from").value_or(""));
        // An address that cannot be parsed is refused together with one that ends in a resource
        // such as "/bob".
        if (!from || !from->resource().empty()) {
            return nullptr;
        }
        // The first extension in this order decides, even when it says nothing.
        if (auto x = element->firstChild("x", kCVXNamespaceGroup)) {
            return parseMessageWithGroupExtension(*element, *x);
        }
        if (auto x = element->firstChild("x", kCVXNamespaceGroupOwner)) {
            return parseMessageWithGroupOwnerExtension(*element, *x);
        }
        if (auto x = element->firstChild("x", kCVXNamespaceGroupUser)) {
            return parseMessageWithGroupUserExtension(*element, *x);
        }
        if (auto x = element->firstChild("x", kCVXNamespaceGroupMember)) {
            return parseMessageWithGroupMemberExtension(*element, *x);
        }
        return nullptr;
    }

private:
    // Must name the same namespaces that fromElement() tries: one added only there would be turned
    // away before its parser is reached.
    static bool p_hasGroupExtension(const XMPPElement& message) {
        return message.firstChild("x", kCVXNamespaceGroup) ||
               message.firstChild("x", kCVXNamespaceGroupOwner) ||
               message.firstChild("x", kCVXNamespaceGroupUser) ||
               message.firstChild("x", kCVXNamespaceGroupMember);
    }
    static Notice parseMessageWithGroupExtension(const XMPPElement& message, const XMPPElement& x) {
        // A dissolution wins over a change when the extension holds both.
        if (auto destroy = x.firstChild("destroy")) {
            auto n = notice("gdty", message);
            if (auto from = destroy->attribute("from")) {
                n->setProperty("destroyUser", cvxnotice::nodeOf(*from));
            }
            cvxnotice::setChildText(*n, "reason", *destroy, "reason");
            return n;
        }
        // This notice carries only its code and the group's address; the contents of "change" are
        // not read, so a receiver learns that something changed but not what.
        if (x.firstChild("change")) {
            return notice("gifc", message);
        }
        return nullptr;
    }

    static Notice parseMessageWithGroupOwnerExtension(const XMPPElement& message,
                                                      const XMPPElement& x) {
        auto apply = x.firstChild("apply");
        // The application is about its member, so without one there is no notice. The attributes
        // read below are optional.
        auto member = apply ? apply->firstChild("member") : nullptr;
        if (!member) {
            return nullptr;
        }
        auto n = notice("gmaj", message);
        if (auto id = apply->attribute("id")) {
            n->setProperty("applyId", *id);
        }
        if (auto user = member->attribute("username")) {
            n->setProperty("memberUser", *user);
        }
        if (auto nick = member->attribute("nickname")) {
            n->setProperty("memberNick", *nick);
        }
        cvxnotice::setChildText(*n, "reason", *apply, "reason");
        return n;
    }

    static Notice parseMessageWithGroupUserExtension(const XMPPElement& message,
                                                     const XMPPElement& x) {
        auto apply = x.firstChild("apply");
        if (!apply) {
            return nullptr;
        }
        Notice n;
        XMPPElementPtr answer;
        // The condition assigns on purpose of the later read: `answer` keeps the matched child,
        // whose "from" names the replier. "agree" is tried first and wins if both are present.
        if ((answer = apply->firstChild("agree"))) {
            n = notice("gmaa", message);
        } else if ((answer = apply->firstChild("decline"))) {
            n = notice("gmad", message);
        } else {
            return nullptr;
        }
        if (auto from = answer->attribute("from")) {
            n->setProperty("replier", cvxnotice::nodeOf(*from));
        }
        // The reason is read from "apply" itself, beside the answer, whereas the replier comes
        // from the answer element.
        cvxnotice::setChildText(*n, "reason", *apply, "reason");
        return n;
    }

    static Notice parseMessageWithGroupMemberExtension(const XMPPElement& message,
                                                       const XMPPElement& x) {
        // The branches are tried in order, and an "invite" ends the search even when it lists no
        // member; its list is then empty. The others need a "member" child: a "join" without one
        // is passed over and "exit" is tried next.
        if (auto invite = x.firstChild("invite")) {
            auto n = notice("gmiv", message);
            if (auto from = invite->attribute("from")) {
                // The inviter's address is kept whole, while the users who dissolve, reply or kick
                // go through nodeOf().
                n->setInviteFrom(*from);
            }
            std::vector<std::shared_ptr<CVXExpandoObject>> members;
            for (const auto& member : invite->children("member")) {
                members.push_back(cvxnotice::memberRecord(*member));
            }
            n->setMemberInfos(members);
            return n;
        }
        // The member test in the condition is what makes the dereference below valid; the exit,
        // kick and profile branches rely on the same test. Just the first member is recorded,
        // unlike an invitation, which takes them all.
        if (auto join = x.firstChild("join"); join && join->firstChild("member")) {
            auto n = notice("gmjd", message);
            n->setMemberInfo(cvxnotice::memberRecord(*join->firstChild("member")));
            return n;
        }
        if (auto exit = x.firstChild("exit"); exit && exit->firstChild("member")) {
            auto n = notice("gmed", message);
            n->setMemberInfo(cvxnotice::memberRecord(*exit->firstChild("member")));
            cvxnotice::setChildText(*n, "reason", *exit, "reason");
            return n;
        }
        if (auto kick = x.firstChild("kick"); kick && kick->firstChild("member")) {
            auto n = notice("gmkd", message);
            // Who kicked is an attribute of "kick", while the member removed is its child, so the
            // two cannot be mixed up; without the attribute the notice still goes out.
            if (auto from = kick->attribute("from")) {
                n->setKickFromUser(cvxnotice::nodeOf(*from));
            }
            n->setMemberInfo(cvxnotice::memberRecord(*kick->firstChild("member")));
            cvxnotice::setChildText(*n, "reason", *kick, "reason");
            return n;
        }
        if (auto profile = x.firstChild("profile"); profile && profile->firstChild("member")) {
            auto n = notice("gmpc", message);
            n->setMemberInfo(cvxnotice::memberRecord(*profile->firstChild("member")));
            // The nickname is taken from the text of a child of "profile" and kept under its own
            // property, apart from whatever the member's record holds.
            cvxnotice::setChildText(*n, "profileNick", *profile, "nickname");
            return n;
        }
        return nullptr;
    }
};

}  // namespace

// Asked before the chat reader (see there).
CVX_REGISTER_MESSAGE_CONVERTER(CVXGroupNotificationConverter, 10)
