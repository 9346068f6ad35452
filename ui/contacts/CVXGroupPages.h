// What the group pages share: the title "name(count)" with the name put in
// as a value, the group's stored record, event subscriptions that end with
// the page, the member grid's members read off the main queue, a member's
// profile opened from the grid, and a failed status shown in the standard
// alert. Main queue only unless said otherwise.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXStatusInfo.h"
#include "core/CVXSynchronizableObject.h"
#include "platform/graphics/Image.h"
#include "platform/image/Image.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/widgets/CVXUserListView.h"

class CVXGroup;

// Shows the group's name followed by "(count)" on the screen's navigation
// item (and bar, when it is on top); a name holding "%@" or "%d" shows as it
// stands.
void CVXShowGroupTitle(UIViewController& screen, const std::shared_ptr<CVXGroup>& group,
                       int64_t count);
// The group's cached record; null when none.
CVXSyncRecord CVXGroupRecord(const std::shared_ptr<CVXGroup>& group);

// Subscriptions kept by a page and ended when it goes.
class CVXPageEvents {
public:
    ~CVXPageEvents();
    void subscribe(const char* event, CVXEventBlock block);

private:
    std::vector<CVXEventToken> tokens_;
};

// What a group page does on its group's events, each on the main queue
// while the page exists. "removed" pops the page's stack to its root.
template <class Page>
struct CVXGroupPageEvents {
    void (Page::*updated)();
    void (Page::*membersChanged)();
    // A name or picture changed, perhaps this group's own: a group's
    // "updated" can reach the page before the group's name left the
    // descriptor cache, so this step must show the title again too.
    void (Page::*descriptorUpdated)();
};
void CVXSubscribeGroupPage(CVXPageEvents& events, const std::weak_ptr<UIViewController>& page,
                           const std::shared_ptr<CVXGroup>& group,
                           std::function<void(UIViewController&, const std::string&)> onEvent);
template <class Page>
void CVXSubscribeGroupPage(CVXPageEvents& events, Page& page,
                           const std::shared_ptr<CVXGroup>& group, CVXGroupPageEvents<Page> to) {
    CVXSubscribeGroupPage(events,
                          std::static_pointer_cast<UIViewController>(page.shared_from_this()),
                          group, [to](UIViewController& screen, const std::string& what) {
                              auto& self = static_cast<Page&>(screen);
                              auto step = what == "updated"   ? to.updated
                                          : what == "members" ? to.membersChanged
                                                              : to.descriptorUpdated;
                              (self.*step)();
                          });
}

// The members as loaded so far (no wait for the server), prepared for the
// grid. Reads roles and names: cheap for a loaded group.
CVXUserListMembers CVXLoadedGridMembers(const std::shared_ptr<CVXGroup>& group);
// The whole member list from the server on a worker queue, prepared there;
// `done` runs on the main queue with it (nothing when it could not be read).
void CVXReadGridMembers(const std::shared_ptr<CVXGroup>& group,
                        std::function<void(std::optional<CVXUserListMembers>)> done);

// My own avatar opens my profile; anyone else's the profile screen of that
// passenger, friend or not.
void CVXOpenMemberProfile(UIViewController& screen, const std::string& identifier);

// The group's QR code screen, pushed with the group's target.
void CVXOpenGroupQRCode(UIViewController& screen, const CVXInteractionTarget& target);

// Runs on any queue: shows a failed status's text in the standard alert on
// the main queue while the screen exists.
void CVXAlertIfFailed(const std::weak_ptr<UIViewController>& screen, const CVXStatusInfo& status);

// A picked picture as a group's logo: upright, 200 points wide at the
// screen's scale (never enlarged); null for none.
std::shared_ptr<platform::graphics::Image> CVXGroupLogoFromPicked(
    const std::shared_ptr<platform::graphics::Image>& image);
// A logo's pixels as they are uploaded; null for a picture without pixels.
std::shared_ptr<platform::image::Image> CVXGroupLogoPixels(
    const std::shared_ptr<platform::graphics::Image>& logo);
// The logo sheet's choice: 0 takes a photo, 1 picks one from the albums
// (the screen presents the picker and hears the picture), any other index
// (cancel) nothing.
void CVXOpenLogoPicker(const std::shared_ptr<UIViewController>& screen, long index);
