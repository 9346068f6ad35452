/*
 * Refreshes the embedded call tab when its driver selects it or asks for a new missed-call count;
 * both calls do nothing until the view is loaded.
 */
#include "ui/chat/calls/CVXCallConversationViewController.h"

#include "platform/uikit/Storyboard.h"

namespace {
const platform::uikit::SceneRegistrar registerSceneOfCVXCallConversationViewController(
    "Call", "CallConversationViewController",
    platform::uikit::Scene::of<CVXCallConversationViewController>());
const platform::uikit::ClassRegistrar<CVXCallConversationViewController>
    registerClassOfCVXCallConversationViewController("CVXCallConversationViewController");
}  // namespace

void CVXCallConversationViewController::callMianSelectedIndex() {
    if (!isViewLoaded()) {
        return;
    }
    // The count must be read before the reset below, since it fills the badge and picks the page:
    // 3 missed calls open page 0, none or no manager page 2.
    uint64_t missed = callManager() ? callManager()->missedCallCounts() : 0;
    missedCallNumber().setText(std::to_string(missed));
    p_showPage(missed != 0 ? 0 : 2);
    p_reloadLate(true);
    // The badge keeps the number until its next refresh.
    p_resetMissedCalls();
}

void CVXCallConversationViewController::callMianReflushMissLable() {
    if (isViewLoaded()) {
        p_reloadMissCallNumber();
    }
}
