/*
 * Turns a group's membership notices into sentences and shows each in a rounded label sized from
 * that sentence. Height and layout both go through textForNotification, which picks the sentence
 * by kind and takes it from the shared cache, making it only when needed. An invitation from
 * someone whose profile is not stored also starts a fetch on a global queue; when that ends, the
 * main queue drops the cached text and posts a notice. The cell showing that message hears it and
 * reloads its row. The profile functions and fetch records are process-wide, behind one mutex.
 */
#include "ui/chat/CVXGroupMemberChangedCell.h"

#include "platform/graphics/DisplayText.h"

#include <mutex>
#include <set>

#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXCache.h"
#include "core/CVXDescriptor.h"
#include "core/CorvexManager.h"
#include "modules/users/CVXUser.h"
#include "modules/users/CVXUserManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/graphics/TextMeasure.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

void registerKind(CVXFourCC kind) {
    CVXMessageCellRegistrar(CVXMessageCellRegistrar::Map::Notification, kind,
                            CVXMessageCellClassOf<CVXGroupMemberChangedCell>());
}

// Runs during static initialization, so the four kinds are mapped to this cell without a call from
// elsewhere. The value is not read; the constant only gives the lambda a place to run.
const bool registered = [] {
    for (CVXFourCC kind : {kCVXNotificationMemberInvited, kCVXNotificationMemberJoined,
                           kCVXNotificationMemberExited, kCVXNotificationMemberKicked}) {
        registerKind(kind);
    }
    return true;
}();

using Profiles = CVXGroupMemberChangedCell::Profiles;

// Null when there is no user manager, no such user or no info on the user, so callers need just
// one check.
std::shared_ptr<CVXSynchronizableObject> infoOf(const std::string& identifier) {
    auto users = CorvexManager::sharedInstance()->userManager();
    auto user = users ? users->userForIdentifier(identifier) : nullptr;
    return user ? user->info() : nullptr;
}

// Built once, but each function asks the manager again when called, so a change of login is seen
// without rebuilding them.
const Profiles& moduleProfiles() {
    static const Profiles profiles{
        [] {
            auto me = CVXCurrentIdentity(CorvexManager::sharedInstance().get());
            return me ? me->peer : std::string();
        },
        [](const std::string& identifier) {
            auto info = infoOf(identifier);
            return info && info->storedObject() != nullptr;
        },
        [](const std::string& identifier) {
            if (auto info = infoOf(identifier)) {
                info->immediateSynchronize();
            }
        }};
    return profiles;
}

struct ProfileState {
    // Guards the three members below, which are reached from the main queue and from whoever sets
    // replacements.
    std::mutex mutex;
    // Empty means the module's own functions are used.
    std::optional<Profiles> replaced;
    // Inviters being fetched or fetched: a row asked for many times fetches
    // once, and a profile the fetch could not store is not fetched again
    // at every reload.
    std::set<std::string> fetching;
    std::set<std::string> fetched;
};

ProfileState& profileState() {
    // Never deleted, so queued work that is still running at exit does not meet a destroyed mutex.
    static auto* state = new ProfileState();
    return *state;
}

// Gives back a copy, so the functions run after the lock is released. The mutex is not recursive:
// running them under it would hang as soon as one came back to this state.
Profiles profiles() {
    std::lock_guard lock(profileState().mutex);
    return profileState().replaced ? *profileState().replaced : moduleProfiles();
}

// Names go into our sentences set apart and on one line: a name's own
// direction or line breaks never turn or split the rest of the notice.
std::string storedName(const std::string& identifier) {
    // A user without a descriptor or without a name gives an empty string, which leaves that place
    // in the sentence blank.
    auto descriptor =
        CVXDescriptorFacade::facade()->descriptorForType(kCVXTargetTypeUser, identifier);
    return descriptor && descriptor->name() ? platform::graphics::isolatedName(*descriptor->name())
                                            : std::string();
}

std::string memberName(const CVXExpandoObject& member) {
    const std::string identifier = member.property("identifier").toString();
    // The stored profile wins over the nickname, which is only what the notice carried when it was
    // sent.
    if (!identifier.empty() && profiles().isStored(identifier)) {
        return storedName(identifier);
    }
    return platform::graphics::isolatedName(member.property("nickname").toString());
}

std::string cached(const CVXNotificationMessage& notice, const std::function<std::string()>& make) {
    // Notices without an identifier would all share the key "txt.n." and show each other's text,
    // so theirs is made anew at each call.
    if (notice.identifier().empty()) {
        return make();
    }
    return CVXCache::tryForKey("txt.n." + notice.identifier(), [&make] { return CVXValue(make()); })
        .toString();
}

// Fills at most two "%@" places, from left to right. The second search starts after the inserted
// name, so a name that itself holds "%@" is not taken for a place: with first "%@" and second "B",
// "%@邀请%@加入了群聊" becomes "%@邀请B加入了群聊". A format with one place ignores the second argument.
std::string replace(const char* format, const std::string& first, const std::string& second = {}) {
    std::string out = format;
    if (auto at = out.find("%@"); at != std::string::npos) {
        out.replace(at, 2, first);
        if (auto next = out.find("%@", at + first.size()); next != std::string::npos) {
            out.replace(next, 2, second);
        }
    }
    return out;
}

// Fetches the inviter's profile off the main queue, then drops the notice's
// text so the next ask makes it with the stored name, and says so.
void fetchInviter(const std::string& inviter, const std::string& noticeIdentifier) {
    {
        // The inner block ends the lock before profiles() is called below, which takes the same
        // mutex.
        std::lock_guard lock(profileState().mutex);
        // The insert checks and marks in one step under the lock: it reports false when a fetch
        // for this inviter is already under way.
        if (profileState().fetched.count(inviter) > 0 ||
            !profileState().fetching.insert(inviter).second) {
            return;
        }
    }
    // Taken before the work is queued, so a replacement set later does not change a fetch already
    // on its way.
    auto fetch = profiles().fetch;
    platform::dispatch::globalQueue()->async([fetch, inviter, noticeIdentifier] {
        // Calling an empty std::function throws. Without a fetch function the inviter still goes
        // on to be marked as fetched.
        if (fetch) {
            fetch(inviter);
        }
        // Called while the text is being made on the main queue, this block can run there only
        // after that text has been cached. Dropping it sooner would let the old name be stored
        // again afterwards.
        platform::dispatch::mainQueue()->async([inviter, noticeIdentifier] {
            {
                std::lock_guard lock(profileState().mutex);
                // Both sets change under one lock, so no caller finds the inviter in neither and
                // starts a second fetch.
                profileState().fetching.erase(inviter);
                profileState().fetched.insert(inviter);
            }
            // Without an identifier there is no cached text to drop and no row that could be
            // matched.
            if (noticeIdentifier.empty()) {
                return;
            }
            // Must come before the post: a row reloading on the notice would otherwise read the
            // old text back from the cache.
            CVXCache::defaultCache().setObject(CVXValue(), "txt.n." + noticeIdentifier);
            platform::foundation::NotificationCenter::defaultCenter().post(
                CVXGroupMemberChangedCell::kTextChangedNotice, CVXValue(),
                CVXValue::map({{"identifier", CVXValue(noticeIdentifier)}}));
        });
    });
}

}  // namespace

void CVXGroupMemberChangedCell::setProfiles(std::optional<Profiles> replacement) {
    std::lock_guard lock(profileState().mutex);
    // Takes effect at the next call of profiles(). Texts already in the cache stay as they were
    // made.
    profileState().replaced = std::move(replacement);
}

std::string CVXGroupMemberChangedCell::textForNotification(const CVXMessage& message) {
    const auto* notice = dynamic_cast<const CVXNotificationMessage*>(&message);
    // A message that is not a notification, like a kind not handled below, gives an empty text
    // rather than an error.
    if (!notice) {
        return {};
    }
    switch (notice->notificationType()) {
        case kCVXNotificationMemberInvited:
            return textForInvitedNotification(*notice);
        case kCVXNotificationMemberJoined:
            return textForJoinedNotification(*notice);
        case kCVXNotificationMemberExited:
            return textForExitedNotification(*notice);
        case kCVXNotificationMemberKicked:
            return textForKickedNotification(*notice);
        default:
            return {};
    }
}

std::string CVXGroupMemberChangedCell::textForInvitedNotification(
    const CVXNotificationMessage& notice) {
    // With "u1" logged in and inviting members named A and B, this gives "你邀请A、B加入了群聊". The fetch
    // is started from inside the maker, so a text found in the cache starts none.
    return cached(notice, [&notice] {
        const std::string me = profiles().currentPeer();
        const std::string inviter = notice.inviteFrom();
        std::string inviterName;
        // Without the test for an empty address, a notice with no inviter would read as sent by
        // the passenger while nobody is logged in. The members below are tested the same way.
        if (!me.empty() && inviter == me) {
            inviterName = "你";
        } else {
            // Named now by what is known; a profile not stored is fetched
            // off the main queue and the text made again after.
            inviterName = storedName(inviter);
            if (!inviter.empty() && !profiles().isStored(inviter)) {
                fetchInviter(inviter, notice.identifier());
            }
        }
        std::string invited;
        for (const auto& member : notice.memberInfos()) {
            const std::string identifier = member->property("identifier").toString();
            invited += (!me.empty() && identifier == me) ? std::string("你") : memberName(*member);
            invited += "、";
        }
        if (!invited.empty()) {
            // Cuts the separator left after the last member. Its length is taken in bytes, since
            // "、" is more than one byte in UTF-8; with no members there is nothing to cut.
            invited.erase(invited.size() - std::string("、").size());
        }
        return replace("%@邀请%@加入了群聊", inviterName, invited);
    });
}

std::string CVXGroupMemberChangedCell::textForJoinedNotification(
    const CVXNotificationMessage& notice) {
    return cached(notice,
                  [&notice] { return replace("%@加入了群聊", memberName(*notice.memberInfo())); });
}

std::string CVXGroupMemberChangedCell::textForExitedNotification(
    const CVXNotificationMessage& notice) {
    return cached(notice,
                  [&notice] { return replace("%@退出了群聊", memberName(*notice.memberInfo())); });
}

std::string CVXGroupMemberChangedCell::textForKickedNotification(
    const CVXNotificationMessage& notice) {
    return cached(
        notice, [&notice] { return replace("%@被踢出了群聊", memberName(*notice.memberInfo())); });
}

CGSize CVXGroupMemberChangedCell::sizeForText(const std::string& text) {
    // Must match the label's font set in the constructor, or the measured size no longer fits the
    // drawn text.
    static const UIFont font = UIFont::systemFontOfSize(12);
    // The height limit is so large that only the width bounds the text: on a screen 375 wide,
    // lines wrap at 255.
    return platform::graphics::measureText(text, font,
                                           {c_screenWidth() - 120, 3.4028234663852886e38},
                                           platform::graphics::LineBreakMode::WordWrap);
}

double CVXGroupMemberChangedCell::heightWithMessage(const CVXMessage& notice) {
    // The 33 is the label's top offset of 10, its 8 of extra height and 15 left below. A text 15
    // high gives a row of 48, with the label from 10 to 33. Change it together with the frame in
    // configureWithMessage.
    return sizeForText(textForNotification(notice)).height + 33;
}

CVXGroupMemberChangedCell::CVXGroupMemberChangedCell(UITableViewCellStyle style,
                                                     std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    setFrame({0, 0, c_screenWidth(), 44});
    setBackgroundColor(std::nullopt);
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    tipLabel_ = UILabel::create();
    tipLabel_->setClipsToBounds(true);
    tipLabel_->layer().setCornerRadius(10);
    tipLabel_->setFont(UIFont::systemFontOfSize(12));
    tipLabel_->setTextAlignment(NSTextAlignment::Center);
    // Zero lifts the limit on lines, so a long list of members wraps instead of being cut.
    tipLabel_->setNumberOfLines(0);
    tipLabel_->setLineBreakMode(NSLineBreakMode::WordWrap);
    tipLabel_->setTextColor(UIColor::whiteColor());
    tipLabel_->setBackgroundColor(UIColor::white(1, 0.4));
    addSubview(tipLabel_);

    // The observer holds a bare this. The flag dies with the cell, so a notice delivered after
    // that fails the lock and leaves the cell alone.
    std::weak_ptr<bool> alive = alive_;
    token_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        kTextChangedNotice,
        [this, alive](const platform::foundation::Notification& notice) {
            if (alive.lock() && notice.userInfo.isMap()) {
                auto at = notice.userInfo.asMap().find("identifier");
                if (at != notice.userInfo.asMap().end()) {
                    p_textChanged(at->second.toString());
                }
            }
        },
        platform::dispatch::mainQueue());
}

CVXGroupMemberChangedCell::~CVXGroupMemberChangedCell() {
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(token_);
}

void CVXGroupMemberChangedCell::configureWithMessage(const std::shared_ptr<CVXMessage>& message,
                                                     UITableView& tableView, const NSIndexPath&) {
    // Without a message the cell keeps its former text and identifier.
    if (!message) {
        return;
    }
    const std::string text = textForNotification(*message);
    const CGSize size = sizeForText(text);
    const double width = frame().size.width;
    // The label is 20 wider than the text and centred: in a cell 375 wide, a text of 255 gives a
    // label of 275 starting at 50.
    tipLabel_->setFrame({(width - (size.width + 20)) / 2, 10, size.width + 20, size.height + 8});
    tipLabel_->setText(text);
    // Cells are reused, so this follows the message now shown; p_textChanged compares against it.
    shownIdentifier_ = message->identifier();
    // Held weakly, so that a cell does not keep its table alive.
    tableView_ = std::static_pointer_cast<UITableView>(tableView.shared_from_this());
}

void CVXGroupMemberChangedCell::p_textChanged(const std::string& identifier) {
    // Every live cell hears every notice; only the one showing that message goes on.
    if (identifier.empty() || identifier != shownIdentifier_) {
        return;
    }
    auto table = tableView_.lock();
    auto path = table ? table->indexPathForCell(this) : std::nullopt;
    // No path means the table is gone or the cell is not in it now. The dropped text is then made
    // again when the row is next asked for.
    if (path) {
        // Reloads the row instead of only setting the label, since a new name can change the
        // text's width and height.
        table->reloadRowsAtIndexPaths({*path}, UITableViewRowAnimation::None);
    }
}
