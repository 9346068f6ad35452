/*
 * Holds the steps that group screens share: titles, event subscriptions, member reads, opening
 * related screens, failure alerts and logo preparation. Events and member reads are handed over on
 * the main queue, so the pages can touch their views directly in the handlers. Screens are held
 * weakly across those hops, and work for a screen that has gone is dropped. Most helpers accept a
 * null group or a missing result and then show empty values or do nothing.
 */
#include "ui/contacts/CVXGroupPages.h"

#include "ui/photos/CVXCustomImagePickerController.h"
#include "ui/widgets/CVXImageExtensions.h"

#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "modules/groups/CVXGroup.h"
#include "modules/users/CVXUser.h"
#include "modules/users/CVXUserManager.h"
#include "platform/dispatch/Queue.h"
#include "ui/contacts/CVXFriendDetailTableViewController.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXScreenHelpers.h"

static CVXCountedTitle groupTitle(const std::shared_ptr<CVXGroup>& group, int64_t count) {
    // A missing group, descriptor or name leads to an empty name, and the count is still passed
    // on.
    auto descriptor = group ? group->target().descriptor() : nullptr;
    return CVXTitleWithCount(descriptor && descriptor->name() ? *descriptor->name() : "", count);
}

void CVXShowGroupTitle(UIViewController& screen, const std::shared_ptr<CVXGroup>& group,
                       int64_t count) {
    const auto title = groupTitle(group, count);
    screen.navigationItem().setTitle(title.text);
    // A long name is shortened in the bar; the member count stays.
    screen.navigationItem().setKeptTitleTail(title.keptTail);
    // The bar is redrawn only when this screen is on top of the stack. A covered screen just
    // stores its title in its navigation item.
    if (auto* nav = screen.navigationController(); nav && nav->topViewController() == &screen) {
        nav->updateNavigationBar();
    }
}

// Returns null when the group or its info is missing, or when nothing is stored yet. Callers wrap
// the result in CVXGroupInfo and give each field a default.
CVXSyncRecord CVXGroupRecord(const std::shared_ptr<CVXGroup>& group) {
    auto info = group ? group->info() : nullptr;
    return info ? info->storedObject() : nullptr;
}

// Ends the subscriptions together with the object, so a page that keeps it as a member needs no
// unsubscribe code of its own.
CVXPageEvents::~CVXPageEvents() {
    auto bus = CVXEventBus::sharedInstance();
    for (auto token : tokens_) {
        bus->unsubscribeForToken(token);
    }
}

void CVXPageEvents::subscribe(const char* event, CVXEventBlock block) {
    if (auto setter = CVXEventBus::sharedInstance()->subscribeEvent(event, std::move(block))) {
        CVXEventToken token = 0;
        setter->setToken()(&token);
        tokens_.push_back(token);
    }
}

// Narrows the bus's events down to one group and passes them on as "updated", "members" or
// "descriptor". The handlers keep copies of the target and its identifier, not the group, so a
// subscription does not prolong the group's life. A null group still subscribes, with a target
// that has no identifier.
void CVXSubscribeGroupPage(CVXPageEvents& events, const std::weak_ptr<UIViewController>& page,
                           const std::shared_ptr<CVXGroup>& group,
                           std::function<void(UIViewController&, const std::string&)> onEvent) {
    auto target = group ? group->target() : CVXInteractionTarget(0, std::nullopt);
    auto onMain = [page, onEvent](std::string what) {
        platform::dispatch::mainQueue()->async([page, onEvent, what] {
            // The page is looked up inside the queued block, because it may close between the
            // event and its turn on the main queue.
            auto self = page.lock();
            if (!self) {
                return;
            }
            // "removed" is dealt with here for every page: the stack returns to its first screen
            // and onEvent is not called.
            if (what == "removed") {
                if (auto* nav = self->navigationController()) {
                    nav->popToRootViewControllerAnimated(true);
                }
            } else {
                onEvent(*self, what);
            }
        });
    };
    events.subscribe(CVXEvent::GroupChanged, [target, onMain](const std::string&,
                                                              const CVXValue& arg) {
        auto changed = arg["group"].object<CVXGroup>();
        const std::string type = arg["type"].toString();
        // Only these two types pass. Any other type is dropped, as onMain would hand it to onEvent
        // like an ordinary update.
        if (changed && changed->target() == target && (type == "removed" || type == "updated")) {
            onMain(type);
        }
    });
    const std::string groupIdentifier = target.identifier().value_or("");
    events.subscribe(CVXEvent::GroupMemberChanged,
                     [groupIdentifier, onMain](const std::string&, const CVXValue& arg) {
                         auto member = arg["member"].object<CVXGroupMember>();
                         if (member && member->groupIdentifier() == groupIdentifier) {
                             onMain("members");
                         }
                     });
    // Not narrowed to the group: a change to any descriptor reaches the page, which costs no more
    // than a refill.
    events.subscribe(CVXEvent::DescriptorUpdated,
                     [onMain](const std::string&, const CVXValue&) { onMain("descriptor"); });
}

namespace {
CVXUserListMembers prepared(const std::optional<CVXGroup::Members>& members) {
    CVXUserListMembers out;
    // A missing list is treated as an empty one, so callers that must tell the two apart have to
    // check before calling.
    for (const auto& m : members.value_or(CVXGroup::Members{})) {
        out.push_back(CVXUserListMember::of(m));
    }
    return out;
}
}  // namespace

CVXUserListMembers CVXLoadedGridMembers(const std::shared_ptr<CVXGroup>& group) {
    return group ? prepared(group->loadedMembers()) : CVXUserListMembers{};
}

void CVXReadGridMembers(const std::shared_ptr<CVXGroup>& group,
                        std::function<void(std::optional<CVXUserListMembers>)> done) {
    if (!group) {
        // With a null group, done is not called at all, so a caller must not wait for it.
        return;
    }
    group->membersWithCallback([done = std::move(done)](std::optional<CVXGroup::Members> members) {
        // Stays nullopt when the read brought no members, which lets the caller tell a failed read
        // from an empty group. The grid entries are built here, before the hop, to keep that work
        // off the main queue.
        std::optional<CVXUserListMembers> ready;
        if (members) {
            ready = prepared(members);
        }
        platform::dispatch::mainQueue()->async([done, ready] { done(ready); });
    });
}

void CVXOpenMemberProfile(UIViewController& screen, const std::string& identifier) {
    auto manager = CorvexManager::sharedInstance();
    auto identity = manager ? CVXCurrentIdentity(manager.get()) : nullptr;
    // The user's own identifier leads to the personal information page instead of a friend page.
    // For anyone else, an identifier the user manager cannot resolve opens nothing.
    if (identity && identity->peer == identifier) {
        c_nextStoryBoard(screen, "Individual", "IndividualSegueToPersonalInfoTableViewController");
        return;
    }
    auto users = manager ? manager->userManager() : nullptr;
    auto user = users ? users->userForIdentifier(identifier) : nullptr;
    if (user) {
        CVXFriendDetailTableViewController::source(screen, CVXFriendDetailItemTypeUser, user);
    }
}

void CVXOpenGroupQRCode(UIViewController& screen, const CVXInteractionTarget& target) {
    auto shown = c_storyBoard(screen, "Individual", "IndividualQRCodeViewController");
    if (!shown) {
        return;
    }
    // The target is handed over before the push, so it is in place when the screen appears.
    if (auto* taking = dynamic_cast<CVXTargetTaking*>(shown.get())) {
        taking->setTarget(target);
    }
    if (auto* nav = screen.navigationController()) {
        nav->pushViewController(shown, true);
    }
}

// Can be called from whichever queue a status arrives on, since the alert is queued on the main
// queue. Success returns without queueing anything.
void CVXAlertIfFailed(const std::weak_ptr<UIViewController>& screen, const CVXStatusInfo& status) {
    if (!status.isError()) {
        return;
    }
    platform::dispatch::mainQueue()->async([screen, status] {
        if (auto self = screen.lock()) {
            c_showAlertWithMessage(*self, status.errorInfo());
        }
    });
}

std::shared_ptr<platform::graphics::Image> CVXGroupLogoFromPicked(
    const std::shared_ptr<platform::graphics::Image>& image) {
    // Turned upright before measuring, because a rotated photo has its width and height swapped.
    auto upright = c_imageUsingUpOrientation(image);
    if (!upright) {
        return nullptr;
    }
    const auto size = upright->size();
    // The width is the divisor below, so a picture without one is refused.
    if (size.width <= 0) {
        return nullptr;
    }
    // The width becomes 200 and the height follows in proportion: 3000 by 4000 gives 200 by about
    // 267.
    return c_thumbnailWithSize(upright, {200, 200 * size.height / size.width});
}

// Repacks the logo's bitmap as the image type that updateLogo takes. A logo without a bitmap gives
// null, which the caller treats as nothing to upload.
std::shared_ptr<platform::image::Image> CVXGroupLogoPixels(
    const std::shared_ptr<platform::graphics::Image>& logo) {
    if (!logo || !logo->bitmap()) {
        return nullptr;
    }
    const auto& bitmap = *logo->bitmap();
    return platform::image::Image::fromRGBA(bitmap.width(), bitmap.height(), bitmap.rgbaData());
}

void CVXOpenLogoPicker(const std::shared_ptr<UIViewController>& screen, long index) {
    // Index 0 opens the camera and 1 the photo library. Any other, such as the cancel entry listed
    // third in the sheet, ends here before a picker is made.
    if (index != 0 && index != 1) {
        return;
    }
    auto picker = CVXCustomImagePickerController::customImagePickerControllerWithTarget(screen);
    if (!picker) {
        return;
    }
    if (index == 0) {
        picker->openCamera();
    } else {
        picker->openLocalPhoto();
    }
}
