/*
 * Creates the in-call screen by its storyboard name, hands it the call through a contract and
 * presents it.
 */
#include "ui/shell/CVXCallScreen.h"

#include "channels/sip/SIPSession.h"
#include "ui/shell/CVXScreenHelpers.h"

using platform::uikit::ViewController;

ViewController::Ptr CVXPresentCallSession(ViewController& source,
                                          const CVXInteractionTarget& target,
                                          std::shared_ptr<SIPSession> session, bool onLine) {
    auto screen = c_storyBoard(source, "Call", "CallSessionViewController");
    if (!screen) {
        return nullptr;
    }
    if (auto* taking = dynamic_cast<CVXCallSessionTaking*>(screen.get())) {
        // Handed over before presenting, so the screen already has its call when it appears. If
        // presenting is refused, the call has still been handed over.
        taking->takeCall(target, std::move(session), onLine);
    }
    source.presentViewController(screen, true);
    return screen->presentingViewController() ? screen : nullptr;
}
