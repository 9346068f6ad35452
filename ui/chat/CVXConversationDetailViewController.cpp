/*
 * Runs one chat screen: it shows a conversation's history, takes input from the bar below and
 * hands texts, recordings and pictures to the conversation's messager. Rows come from the history
 * object, which reports additions, deletions and changes; each report updates the local copy of
 * the rows, the cached heights and the table in step. Loading the view connects the delegates and
 * activates the conversation, and destruction undoes both. Work done on other queues returns to
 * the main queue through weak pointers before it touches the screen. Calls are placed only after a
 * network probe succeeds.
 */
#include "ui/chat/CVXConversationDetailViewController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/CVXEvents.h"
#include "core/CVXGuid.h"
#include "core/CVXInteractionTarget.h"
#include "core/CorvexManager.h"
#include "messaging/CVXMessageArchiver.h"
#include "messaging/CVXMessager.h"
#include "messaging/calls/CVXCallManager.h"
#include "messaging/conversations/CVXConversation.h"
#include "messaging/settings/CVXSettingManager.h"
#include "messaging/voice/ZELAmrPlayer.h"
#include "modules/CVXFileManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "modules/groups/CVXGroup.h"
#include "modules/groups/CVXGroupManager.h"
#include "modules/publics/CVXPublicManager.h"
#include "modules/users/CVXUserManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePaths.h"
#include "platform/graphics/DisplayText.h"
#include "platform/graphics/Utf16.h"
#include "platform/log/Log.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/ProgressOverlay.h"
#include "platform/uikit/Storyboard.h"
#include "ui/chat/CVXPublicMessageDetailViewController.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXCallScreen.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

using platform::uikit::ControlStateNormal;
using platform::uikit::ProgressOverlay;
using platform::uikit::TableViewRowAnimation;

namespace {

constexpr const char* kMenuResend = "com.corvex.notification.lable.menu.resend";

// Registered under a scene name and, below, under its class name, so that the screen can be
// created or recognised by either without including this header.
const platform::uikit::SceneRegistrar registerChat(
    "Message", "ConversationDetailViewController",
    platform::uikit::Scene::of<CVXConversationDetailViewController>());
const platform::uikit::ClassRegistrar<CVXConversationDetailViewController> registerChatClass(
    "CVXConversationDetailViewController");

// Says why a sending failed; never the message's text.
void logSendError(const char* kind, const std::optional<std::string>& reason) {
    platform::log::error(platform::log::App, std::string("error when send ") + kind +
                                                 " message : " + reason.value_or("unknown"));
}

std::string storedText(const CVXSyncRecord& record, const char* key) {
    // A missing record reads as empty text, which the telephone code treats as no number.
    return record ? record->property(key).toString() : std::string();
}

// Decodes one code point of UTF-8 at `i` (advancing it); U+FFFD for a broken sequence.
char32_t nextCodePoint(const std::string& s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    // The high bits of the first byte give the length: 0 for one byte, 110 for two, 1110 for
    // three, 11110 for four. Any other pattern, such as a stray continuation byte, gives 0.
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    // Moves on by one byte even when nothing can be decoded, or the caller's loop would never end.
    // The replacement character is no space, so such a text does not count as blank.
    if (length == 0 || i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the first byte; each further byte adds six. For E3 80 80
    // the first byte gives 3, then 3 << 6 is 0xC0 and 0xC0 << 6 is 0x3000, the wide space that
    // isSpace accepts.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return c;
}

// Spaces of every kind (the Unicode space separators) and the tab.
bool isSpace(char32_t c) {
    // Line breaks are not in this set, so a text made up only of them is not blank.
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

CVXConversationDetailViewController::CVXConversationDetailViewController() = default;

CVXConversationDetailViewController::~CVXConversationDetailViewController() {
    // viewDidLoad activates the conversation, so a controller whose view was never loaded has
    // nothing to deactivate.
    if (conversation_ && isViewLoaded()) {
        conversation_->deactivate();
    }
    events_.cancel();
    if (historyTableView_) {
        // A table that outlives the controller, for example in a running animation, must not find
        // it as delegate or data source any more.
        historyTableView_->setTouchDelegate({});
        historyTableView_->setDataSource({});
        historyTableView_->setDelegate({});
    }
}

// Works only while a shared_ptr owns the controller, so it must not be called from the constructor
// or the destructor.
std::weak_ptr<CVXConversationDetailViewController> CVXConversationDetailViewController::p_weak() {
    return std::static_pointer_cast<CVXConversationDetailViewController>(shared_from_this());
}

template <class T>
std::shared_ptr<T> CVXConversationDetailViewController::p_module() const {
    // A provider set on this controller takes precedence over the shared manager. The result may
    // be null, so callers check it before use.
    std::shared_ptr<CVXManagerProvider> modules =
        provider_ ? provider_ : CorvexManager::sharedInstance();
    return modules ? modules->managerForClass<T>() : nullptr;
}

// ---- Loading ----

void CVXConversationDetailViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    CVXSetCustomBackButton();
    auto& root = *view();
    root.setBackgroundColor(UIColor::whiteColor());
    // Without a conversation the kind is 0, which matches none of the branches for group, public
    // account or user; the screen still loads, with no rows.
    const CVXFourCC kind = conversation_ ? conversation_->target().type() : 0;
    const std::string identifier =
        conversation_ ? conversation_->target().identifier().value_or("") : "";
    if (kind == kCVXTargetTypeGroup) {
        if (auto groups = p_module<CVXGroupManager>()) {
            // Looked up before the title or the settings button needs it: the title takes its
            // member count from this group, and the button opens its page.
            group_ = groups->groupForIdentifier(identifier);
        }
    }
    p_subscribeEvents();
    p_setupRightButtonView();

    const CGRect bounds = root.bounds();
    // A public account has no input bar, so its table takes the full height; for other kinds the
    // table ends where the bar begins.
    const double tableHeight =
        kind == kCVXTargetTypePublic ? bounds.size.height : bounds.size.height - kBarHeight;
    historyTableView_ = CVXMessageHistoryTableView::create({0, 0, bounds.size.width, tableHeight});
    historyTableView_->setBackgroundView(UIImageView::withImage(UIImage::named("background")));
    historyTableView_->setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
    historyTableView_->setAllowsSelection(false);
    historyTableView_->setContentInset({kTopInset, 0, 0, 0});
    historyTableView_->setScrollIndicatorInsets({kTopInset, 0, 0, 0});
    historyTableView_->setAlwaysBounceVertical(true);
    auto self = std::static_pointer_cast<CVXConversationDetailViewController>(shared_from_this());
    historyTableView_->setTouchDelegate(std::static_pointer_cast<CVXTableViewTouchDelegate>(self));
    historyTableView_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    historyTableView_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    root.addSubview(historyTableView_);

    // The bar is created just below the visible area in either case. A public account keeps it
    // there, hidden, so the rest of the code can use messageInputView_ without a null check.
    messageInputView_ =
        CVXMessageInputView::create({0, bounds.size.height, bounds.size.width, kBarHeight});
    root.addSubview(messageInputView_);
    if (kind == kCVXTargetTypePublic) {
        messageInputView_->setHidden(true);
    } else {
        messageInputView_->setDelegate(std::static_pointer_cast<CVXMessageInputViewDelegate>(self));
        messageInputView_->setFrame(
            {0, bounds.size.height - kBarHeight, bounds.size.width, kBarHeight});
        messageInputView_->setTargetType(kind);
        if (auto app = appDelegate()) {
            messageInputView_->setAllowImage(app->bAllowImage());
        }
        messageInputView_->setSubViews();
        // Restores the draft that viewWillDisappear saved under the same identifier.
        if (auto archiver = p_module<CVXMessageArchiver>(); archiver && !identifier.empty()) {
            messageInputView_->fillInputViewText(
                archiver->obtainUnsendMessageForKey(identifier).value_or(""));
        }
    }

    if (conversation_) {
        if (auto history = conversation_->messageHistor()) {
            // Set before activation, so that a change reported while the conversation activates
            // finds its receiver.
            history->setDelegate(std::static_pointer_cast<CVXMessageHistorDelegate>(self));
        }
        conversation_->activate();
        if (auto history = conversation_->messageHistor()) {
            // Copied after activation, so rows that activating brings in are part of the first
            // display. The cleared heights are measured as the table asks for them.
            messageHistories_ = history->histories();
            rowHeights_.clear();
        }
    }
    // Assumes older messages exist until a fetch returns less than a full page.
    isFetchedLastMessage_ = false;
    pullRequestCount_ = 0;
    historyTableView_->reloadData();
    historyTableView_->scrollToBottomWithAnimate(false);
}

void CVXConversationDetailViewController::p_setupRightButtonView() {
    const CVXFourCC kind = conversation_ ? conversation_->target().type() : 0;
    std::weak_ptr<CVXConversationDetailViewController> weak = p_weak();
    auto holder = UIView::create({0, 0, 80, 44});
    callButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    callButton_->setFrame({0, 0, 40, 44});
    callButton_->setImage(UIImage::named("message_session_call"), ControlStateNormal);
    // The controller owns the button and the button owns its handler; a strong pointer in the
    // handler would close that circle and neither would be released.
    callButton_->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->makeCallButtonAction();
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    holder->addSubview(callButton_);
    settingButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    settingButton_->setFrame({40, 0, 40, 44});
    settingButton_->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->friendInfoButtonAction();
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    holder->addSubview(settingButton_);
    const char* image = "message_session_me";
    if (kind == kCVXTargetTypeGroup) {
        image = "telephone_book";
        // Calling is offered to single users only. The button turns transparent and stays in
        // place, so the settings button keeps its position in the 80-point holder.
        callButton_->setAlpha(0);
    } else if (kind == kCVXTargetTypePublic) {
        image = "set";
        callButton_->setAlpha(0);
    } else if (kind == kCVXTargetTypeUser) {
        callButton_->setAlpha(1);
    }
    settingButton_->setImage(UIImage::named(image), ControlStateNormal);
    navigationItem().setRightBarButtonItem(platform::uikit::BarButtonItem::withCustomView(holder));
}

std::string CVXConversationDetailViewController::p_setupTitle() {
    std::string title;
    size_t count = 0;
    if (conversation_) {
        std::string name;
        if (auto info = conversation_->info()) {
            name = info->displayTitle().value_or("");
        }
        if (name.empty()) {
            // A conversation without a display title is named by its identifier.
            name = conversation_->target().identifier().value_or("");
        }
        if (conversation_->target().type() == kCVXTargetTypeGroup) {
            int64_t members = 0;
            if (group_) {
                if (auto info = group_->info()) {
                    auto record = info->storedObject();
                    // The member count is read from the stored record on each call, which is why
                    // the group and member events lead back here. It is 0 while the group or its
                    // record is missing.
                    members = record ? record->property("memberCount").toInt64() : 0;
                }
            }
            auto counted = CVXTitleWithCount(name, members);
            title = std::move(counted.text);
            count = counted.keptTail;
        } else {
            title = platform::graphics::displayName(name);
        }
    }
    setTitle(title);
    navigationItem().setTitle(title);
    // A long group name is shortened in the bar; its member count stays.
    navigationItem().setKeptTitleTail(count);
    return title;
}

// ---- Events ----

void CVXConversationDetailViewController::p_subscribeEvents() {
    using Self = CVXConversationDetailViewController;
    if (!conversation_) {
        return;
    }
    auto weak = p_weak();
    // The handlers compare against this copy, so they need not touch the controller until they are
    // on the main queue. CVXOnMainWhileAlive then skips the work if the screen has gone.
    const std::string identifier = conversation_->target().identifier().value_or("");
    events_.subscribe(
        CVXEvent::GroupChanged, [weak, identifier](const std::string&, const CVXValue& arg) {
            auto group = arg["group"].object<CVXGroup>();
            if (!group || group->identifier() != identifier) {
                return;
            }
            const std::string type = arg["type"].toString();
            // A removed group closes the chat, an updated one only gets its title set again; other
            // types are ignored.
            if (type == "removed") {
                CVXOnMainWhileAlive<Self>(weak, [](Self& self) { self.p_leaveChat(); });
            } else if (type == "updated") {
                CVXOnMainWhileAlive<Self>(weak, [](Self& self) { self.p_setupTitle(); });
            }
        });
    events_.subscribe(CVXEvent::GroupMemberChanged,
                      [weak, identifier](const std::string&, const CVXValue& arg) {
                          auto member = arg["member"].object<CVXGroupMember>();
                          if (!member || member->groupIdentifier() != identifier) {
                              return;
                          }
                          CVXOnMainWhileAlive<Self>(weak, [](Self& self) { self.p_setupTitle(); });
                      });
    // Not filtered by identifier, because anyone's name may appear in the rows of a chat.
    events_.subscribe(CVXEvent::DescriptorUpdated, [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<Self>(weak, [](Self& self) {
            self.p_setupTitle();
            // A name shown in a row may have changed its height.
            self.rowHeights_.clear();
            self.historyTableView_->reloadData();
        });
    });
    events_.subscribe(
        CVXEvent::FriendChanged, [weak, identifier](const std::string&, const CVXValue& arg) {
            auto f = arg["friend"].object<CVXFriend>();
            // Only the removal of this chat's own peer closes the screen; other changes to a
            // friend leave it open.
            if (!f || f->identifier() != identifier || arg["type"].toString() != "removed") {
                return;
            }
            CVXOnMainWhileAlive<Self>(weak, [](Self& self) { self.p_leaveChat(); });
        });
}

void CVXConversationDetailViewController::p_leaveChat() {
    // Popping may release the last outside reference to this controller; this one keeps it valid
    // until the method returns.
    auto keep = shared_from_this();
    // A loaded view without a window is covered by something else, so a screen presented from here
    // is dismissed before the stack is popped.
    if (isViewLoaded() && view()->window() == nullptr) {
        dismissViewControllerAnimated(false);
    }
    if (auto* nav = navigationController()) {
        nav->popToRootViewControllerAnimated(true);
    }
}

// ---- Lifecycle ----

void CVXConversationDetailViewController::viewWillAppear(bool animated) {
    CVXViewController::viewWillAppear(animated);
    if (auto* tabs = dynamic_cast<CVXMainTabBarController*>(tabBarController())) {
        tabs->hideTabbarViewWithAnimate();
    }
    p_setupTitle();
    // Clears first, so that a second appearance without a disappearance between does not observe
    // twice and send a text twice. viewWillDisappear clears them again, so a chat that is not
    // showing reacts to neither notification.
    observers_.removeAll();
    auto weak = p_weak();
    observers_.observe(UIKeyboardWillChangeFrameNotification,
                       [weak](const platform::foundation::Notification& note) {
                           if (auto self = weak.lock()) {
                               self->p_keyboardWillChangeFrame(note.userInfo);
                           }
                       });
    // The notification must carry the label whose text is to be sent again. The text goes out as a
    // new message through sendText, which refuses blank ones.
    observers_.observe(kMenuResend, [weak](const platform::foundation::Notification& note) {
        auto self = weak.lock();
        auto label = note.object.object<UILabel>();
        if (self && label) {
            self->sendText(label->text());
        }
    });
}

void CVXConversationDetailViewController::viewDidAppear(bool animated) {
    CVXViewController::viewDidAppear(animated);
    // The scroll in viewDidLoad ran before the view had its final size, so the end of the history
    // is sought again here.
    historyTableView_->scrollToBottomWithAnimate(false);
}

void CVXConversationDetailViewController::viewWillDisappear(bool animated) {
    CVXViewController::viewWillDisappear(animated);
    // Recording and editing end before the draft is read, so the saved text is what the bar holds
    // once input is over.
    messageInputView_->stopRecord();
    messageInputView_->endMessageInput();
    if (conversation_ && conversation_->target().type() != kCVXTargetTypePublic) {
        auto archiver = p_module<CVXMessageArchiver>();
        auto identifier = conversation_->target().identifier();
        if (archiver && identifier) {
            // An empty text replaces an older draft.
            CVXLogIfNotStored(
                archiver->saveUnsendMessage(messageInputView_->inputViewText(), *identifier),
                "the chat's draft");
        }
    }
    observers_.removeAll();
}

void CVXConversationDetailViewController::p_keyboardWillChangeFrame(const CVXValue& userInfo) {
    const CGRect end = platform::uikit::rectFromValue(userInfo[UIKeyboardFrameEndUserInfoKey]);
    const CGRect screen = view()->bounds();
    // A keyboard frame left of the screen counts as no keyboard, and the bar goes back to the
    // bottom.
    const double keyboardTop = end.origin.x < 0 ? screen.size.height : end.origin.y;
    // The animation holds the two views themselves and needs nothing else from the controller.
    auto table = historyTableView_;
    auto bar = messageInputView_;
    c_animationWithKeyboardUserInfo(userInfo, [table, bar, keyboardTop] {
        CGRect frame = table->frame();
        const double oldHeight = frame.size.height;
        // With a view 568 high, a bar of 50 and the keyboard's top at 315, the table shrinks from
        // 518 to 265.
        const double newHeight = keyboardTop - bar->frame().size.height;
        frame.size.height = newHeight;
        table->setFrame(frame);
        const double content = table->contentSize().height;
        if (content > newHeight) {
            CGPoint offset = table->contentOffset();
            // Moves the content by as much as the table shrank, so the last visible row stays
            // above the bar. With 1000 points of content seen at its end, the offset goes from 482
            // to 735, which is exactly the new end; the minimum stops it from going further.
            // Content that fits the table is not moved.
            offset.y = std::min(offset.y + (oldHeight - newHeight), content - newHeight);
            table->setContentOffset(offset);
        }
        CGRect barFrame = bar->frame();
        // Placed from the table's new frame, so the two always meet without a gap.
        barFrame.origin.y = frame.origin.y + frame.size.height;
        bar->setFrame(barFrame);
    });
}

// ---- Table ----

int CVXConversationDetailViewController::tableViewNumberOfRowsInSection(UITableView&, int) {
    return static_cast<int>(messageHistories_.size());
}

std::shared_ptr<UITableViewCell>
CVXConversationDetailViewController::tableViewCellForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath& ip) {
    std::shared_ptr<UITableViewCell> cell;
    // A negative row becomes a huge number in this conversion and fails the test like any other
    // row outside the history.
    if (size_t(ip.row) < messageHistories_.size()) {
        cell =
            historyTableView_->cellManager()->cellForMessage(messageHistories_[size_t(ip.row)], ip);
    }
    // Only message cells that accept a delegate get one; through it avatar taps, article links,
    // resending and playing come back to this controller.
    if (auto* messageCell = dynamic_cast<CVXMessageCell*>(cell.get());
        messageCell && messageCell->answersSetDelegate()) {
        messageCell->setDelegate(std::static_pointer_cast<CVXMessageCellDelegate>(
            std::static_pointer_cast<CVXConversationDetailViewController>(shared_from_this())));
    }
    // A kind without a row of its own takes no room.
    return cell ? cell : std::make_shared<UITableViewCell>();
}

double CVXConversationDetailViewController::tableViewHeightForRowAtIndexPath(
    UITableView&, const NSIndexPath& ip) {
    const auto row = size_t(ip.row);
    if (ip.row < 0 || row >= messageHistories_.size()) {
        return 0;
    }
    // rowHeights_ runs parallel to messageHistories_, one entry per row. Wherever the two lengths
    // differ, the old heights cannot be assigned to rows, so all are marked and measured again on
    // demand. Code that changes the rows must adjust this list or clear it.
    if (rowHeights_.size() != messageHistories_.size()) {
        rowHeights_.assign(messageHistories_.size(), kNotMeasured);
    }
    double& height = rowHeights_[row];
    if (height == kNotMeasured) {
        height = historyTableView_->cellManager()->cellHeightForMessage(*messageHistories_[row]);
    }
    return height;
}

void CVXConversationDetailViewController::scrollViewDidScroll(UIScrollView& scrollView) {
    if (&scrollView != historyTableView_.get() || !conversation_) {
        return;
    }
    auto& table = *historyTableView_;
    const double top = table.contentInset().top;
    const double y = table.contentOffset().y;
    // At rest at the top the offset equals minus the inset. With an inset of 64 that is -64, so
    // only a pull past -65 asks for older messages; the extra point keeps rounding from starting a
    // fetch.
    if (y < -(top + 1) && !isFetchedLastMessage_) {
        if (auto history = conversation_->messageHistor()) {
            int64_t added = history->fetchNextHistoriesWithCount(kPageCount);
            // Less than a full page means the beginning of the history was reached, and further
            // pulls fetch nothing.
            isFetchedLastMessage_ = added < kPageCount;
            auto pulled = history->firstHistories(static_cast<size_t>(std::max<int64_t>(added, 0)));
            const int shown = table.numberOfSections() > 0 ? table.numberOfRowsInSection(0) : 0;
            // Rows are put in front only if the history returned as many as it reported and the
            // table shows exactly the rows held here. Otherwise positions might not match, and the
            // whole list is taken again.
            if (static_cast<int64_t>(pulled.size()) == added &&
                static_cast<size_t>(shown) == messageHistories_.size()) {
                // The rows already shown keep their places below the pulled
                // ones and their heights: only the pulled rows are measured.
                if (rowHeights_.size() != messageHistories_.size()) {
                    rowHeights_.assign(messageHistories_.size(), kNotMeasured);
                }
                messageHistories_.insert(messageHistories_.begin(), pulled.begin(), pulled.end());
                rowHeights_.insert(rowHeights_.begin(), pulled.size(), kNotMeasured);
            } else {
                messageHistories_ = history->histories();
                rowHeights_.clear();
            }
            // These calls must enclose the reload: the content grows above the visible rows, which
            // would otherwise be pushed out of place.
            table.beginOffsetFixed();
            table.reloadData();
            table.endOffsetFixed();
        }
        return;
    }
    if (conversation_->target().type() == kCVXTargetTypePublic) {
        return;
    }
    const double content = table.contentSize().height;
    if (content <= 0) {
        return;
    }
    const double height = table.bounds().size.height;
    // The largest offset without overscroll. With 1000 points of content in a table of 500 it is
    // 500. For 200 points of content and an inset of 64 it is max(200, 435) - 500 = -65, so a
    // short chat is measured from its resting place at the top.
    const double bottom = std::max(content, height - (top + 1)) - height;
    if (y - bottom <= kOverscroll) {
        return;
    }
    // Each scroll event beyond the limit counts for kOverscrollLife seconds and is then taken
    // back. Only a quick run of events, as in a firm pull, gets past kOverscrollCounts and opens
    // the input; slow or single ones expire first.
    ++pullRequestCount_;
    auto weak = p_weak();
    platform::dispatch::mainQueue()->after(
        std::chrono::milliseconds(static_cast<int64_t>(kOverscrollLife * 1000)), [weak] {
            if (auto self = weak.lock()) {
                --self->pullRequestCount_;
            }
        });
    if (pullRequestCount_.load() > kOverscrollCounts) {
        messageInputView_->beginMessageInput();
    }
}

// ---- History ----

void CVXConversationDetailViewController::messageHistorDidAddHistories(CVXMessageHistor&,
                                                                       const CVXHistoryRows& rows,
                                                                       int64_t count) {
    const int old = static_cast<int>(messageHistories_.size());
    std::vector<NSIndexPath> paths;
    for (int64_t i = 0; i < count; ++i) {
        // Positions continue after the present rows: with 10 rows and a count of 2, rows 10 and 11
        // are inserted. The old size must therefore be read before the list is replaced.
        paths.push_back(NSIndexPath::forRow(old + static_cast<int>(i), 0));
    }
    // The new rows come after the old ones, which keep their heights.
    if (rowHeights_.size() == messageHistories_.size() &&
        rows.size() ==
            messageHistories_.size() + static_cast<size_t>(std::max<int64_t>(count, 0))) {
        // Keeps the heights already measured and marks only the added rows.
        rowHeights_.resize(rows.size(), kNotMeasured);
    } else {
        rowHeights_.clear();
    }
    // The list changes before the table updates: after endUpdates the table checks that the number
    // of rows equals the old number plus the inserted ones. Deleting and reloading below follow
    // the same order.
    messageHistories_ = rows;
    auto& table = *historyTableView_;
    table.beginUpdates();
    table.insertRowsAtIndexPaths(paths, TableViewRowAnimation::None);
    table.endUpdates();
    table.scrollToBottomWithAnimate(true);
}

void CVXConversationDetailViewController::messageHistorDidDeleteHistories(
    CVXMessageHistor&, const CVXHistoryRows& rows, int64_t index, bool deleteTime) {
    std::vector<NSIndexPath> paths{NSIndexPath::forRow(static_cast<int>(index), 0)};
    if (deleteTime && index > 0) {
        // The time line above the message goes with it. Deleting row 5 with its time removes rows
        // 5 and 4, both numbered as they stood before the deletion.
        paths.push_back(NSIndexPath::forRow(static_cast<int>(index - 1), 0));
    }
    // The rows after the deleted ones move up with their heights.
    if (index >= 0 && rowHeights_.size() == messageHistories_.size() &&
        static_cast<size_t>(index) < rowHeights_.size() &&
        rows.size() + paths.size() == messageHistories_.size()) {
        // The higher position is erased first, so that index - 1 still points at the time line's
        // height.
        rowHeights_.erase(rowHeights_.begin() + static_cast<std::ptrdiff_t>(index));
        if (paths.size() == 2) {
            rowHeights_.erase(rowHeights_.begin() + static_cast<std::ptrdiff_t>(index - 1));
        }
    } else {
        rowHeights_.clear();
    }
    messageHistories_ = rows;
    auto& table = *historyTableView_;
    table.beginUpdates();
    table.deleteRowsAtIndexPaths(paths, TableViewRowAnimation::None);
    table.endUpdates();
}

void CVXConversationDetailViewController::messageHistorDidUpdateHistories(
    CVXMessageHistor&, const CVXHistoryRows& rows, int64_t index) {
    // The changed row is measured again.
    if (index >= 0 && rows.size() == messageHistories_.size() &&
        static_cast<size_t>(index) < rowHeights_.size()) {
        // Only this entry is reset; since the number of rows is the same, the other heights still
        // belong to their rows.
        rowHeights_[static_cast<size_t>(index)] = kNotMeasured;
    } else {
        rowHeights_.clear();
    }
    messageHistories_ = rows;
    auto& table = *historyTableView_;
    table.beginUpdates();
    table.reloadRowsAtIndexPaths({NSIndexPath::forRow(static_cast<int>(index), 0)},
                                 TableViewRowAnimation::None);
    table.endUpdates();
}

bool CVXConversationDetailViewController::answers(std::string_view operation) const {
    // Lists the delegate operations this controller handles. The names are compared letter for
    // letter, so unusual spellings such as Moblile must stay as callers pass them, and a newly
    // handled operation has to be added here.
    return operation == "tableView:touchesEnded:withEvent:" ||
           operation == "messageCell:didClickAvatarForUserIdentifier:" ||
           operation == "messageCell:didClickArticleWithUrl:" ||
           operation == kCVXResendActionName || operation == kCVXPlayActionName ||
           operation == "inputView:didSendText:" || operation == "inputView:willSendAudioFile:" ||
           operation == "inputView:didCancelSendAudioFile:" ||
           operation == "inputView:didSendAudioFile:" || operation == "inputView:didSendImages:" ||
           operation == "inputView:didEndEditingTextView:" ||
           operation == "inputView:didChangedSize:original:" ||
           operation == "inputViewDidMakeCallToMoblile:" ||
           operation == "inputViewDidMakeCallToTelPhone:";
}

void CVXConversationDetailViewController::tableViewTouchesEnded(
    CVXMessageHistoryTableView&, const platform::uikit::TouchSet& touches, const UIEvent&) {
    // A single touch on the history closes the input; touches with several fingers leave it open.
    if (touches.size() == 1) {
        messageInputView_->endMessageInput();
    }
}

// ---- Sending ----

bool CVXConversationDetailViewController::isBlankText(const std::string& text) {
    // An empty text never enters the loop and counts as blank.
    size_t i = 0;
    while (i < text.size()) {
        if (!isSpace(nextCodePoint(text, i))) {
            return false;
        }
    }
    return true;
}

// Used by both the input bar and the resend menu. True means only that the text was handed to the
// messager; a failure arrives later in the callback, which logs it and captures nothing, so it may
// run after the screen is gone.
bool CVXConversationDetailViewController::sendText(const std::string& text) {
    if (isBlankText(text) || !conversation_) {
        return false;
    }
    auto messager = conversation_->messager();
    if (!messager) {
        return false;
    }
    messager->sendTextMessage(text, [](bool success, std::optional<std::string> reason) {
        if (!success) {
            logSendError("text", reason);
        }
    });
    return true;
}

void CVXConversationDetailViewController::inputViewDidSendText(CVXMessageInputView&,
                                                               const std::string& text) {
    sendText(text);
}

void CVXConversationDetailViewController::inputViewDidCancelSendAudioFile(
    CVXMessageInputView&, const std::shared_ptr<ZELAmrFileInfo>& info) {
    if (info && !info->fileUrl().empty()) {
        // With an error code the removal does not throw, so a recording that is already gone does
        // no harm.
        std::error_code ignored;
        std::filesystem::remove(info->fileUrl(), ignored);
    }
}

std::shared_ptr<ProgressOverlay> CVXConversationDetailViewController::p_showSendingOverlay() {
    auto overlay = ProgressOverlay::showHUDAddedTo(*view(), true);
    overlay->setLabelText(platform::foundation::localizedString("STR_OPERATE_SENDING"));
    // The list holds weak pointers and the view owns the overlay. sendingOverlayCount skips
    // entries whose overlay has expired or been taken off the screen.
    overlays_.push_back(overlay);
    return overlay;
}

size_t CVXConversationDetailViewController::sendingOverlayCount() const {
    size_t shown = 0;
    for (const auto& weak : overlays_) {
        if (auto overlay = weak.lock(); overlay && overlay->superview()) {
            ++shown;
        }
    }
    return shown;
}

void CVXConversationDetailViewController::inputViewDidSendAudioFile(
    CVXMessageInputView&, const std::shared_ptr<ZELAmrFileInfo>& info) {
    p_sendAudio(info);
}

void CVXConversationDetailViewController::p_sendAudio(const std::shared_ptr<ZELAmrFileInfo>& info) {
    auto messager = conversation_ ? conversation_->messager() : nullptr;
    if (!info || !messager) {
        return;
    }
    auto content = std::make_shared<CVXAudioContent>();
    // Only the file's name goes into the message, not its path.
    content->setLocalResource(info->fileUrl().filename().string());
    content->setSize(static_cast<int64_t>(info->fileSize()));
    content->setDuration(info->duration());
    // Each sending has its own overlay, which only its own finish removes.
    std::weak_ptr<ProgressOverlay> overlay = p_showSendingOverlay();
    messager->sendAudioMessageWithContent(
        content, [overlay](bool success, std::optional<std::string> reason) {
            if (!success) {
                logSendError("audio", reason);
            }
            // Views may be changed only on the main queue, and nothing here ensures that the
            // callback runs there.
            platform::dispatch::mainQueue()->async([overlay] {
                if (auto shown = overlay.lock()) {
                    shown->removeFromSuperview();
                }
            });
        });
}

void CVXConversationDetailViewController::inputViewDidSendImages(
    CVXMessageInputView&, const std::vector<std::shared_ptr<UIImage>>& images) {
    showResendImages(images);
}

void CVXConversationDetailViewController::showResendImages(
    const std::vector<std::shared_ptr<UIImage>>& images) {
    auto messager = conversation_ ? conversation_->messager() : nullptr;
    auto files = p_module<CVXFileManager>();
    if (images.empty() || !messager || !files) {
        return;
    }
    auto overlay = p_showSendingOverlay();
    // A single picture has no useful fraction to show; with several, the ring fills as each one
    // finishes.
    overlay->setMode(images.size() == 1 ? platform::uikit::ProgressOverlayMode::Indeterminate
                                        : platform::uikit::ProgressOverlayMode::AnnularDeterminate);
    struct Counters {
        std::atomic<int64_t> pending{0};
        std::atomic<int64_t> done{0};
    };
    // Shared by the copies of `finish`, because sendings may end after this method has returned.
    auto counters = std::make_shared<Counters>();
    // Every image counts before any finish can run, so that an early finish
    // never finds the sending over.
    counters->pending = static_cast<int64_t>(images.size());
    const double total = static_cast<double>(images.size());
    std::weak_ptr<ProgressOverlay> weakOverlay = overlay;
    // Called exactly once for each picture, stored or not. With three pictures the first call
    // leaves done = 1 and pending = 2 and shows a third of the ring; the call that brings pending
    // to 0 takes the overlay away. The counters are atomic because callbacks may arrive on
    // different threads, and each call passes its own values on to the main queue.
    auto finish = [counters, weakOverlay, total] {
        int64_t done = ++counters->done;
        int64_t pending = --counters->pending;
        platform::dispatch::mainQueue()->async([weakOverlay, done, pending, total] {
            auto shown = weakOverlay.lock();
            if (!shown) {
                return;
            }
            shown->setProgress(static_cast<float>(double(done) / total));
            if (pending == 0) {
                shown->removeFromSuperview();
            }
        });
    };
    for (const auto& image : images) {
        // A null picture gives no JPEG data and takes the failure path below, so it is still
        // counted.
        auto bitmap = image ? image->bitmap() : nullptr;
        auto jpeg = bitmap ? bitmap->jpegData(0.5) : std::nullopt;
        // Peers read these files as JPEG whatever their ending.
        std::string name = CVXGuid::guid() + ".png";
        // The file is written before the message that names it is sent.
        auto path = files->imagePathForIdentifier(name);
        std::error_code error;
        if (!jpeg || !path ||
            !platform::foundation::writeFileAtomically(
                *path, std::string(jpeg->begin(), jpeg->end()), error)) {
            logSendError("image", std::string("the picture could not be stored"));
            // A picture that cannot be stored still counts as finished; without this call the
            // overlay would never go away.
            finish();
            continue;
        }
        auto content = std::make_shared<CVXImageContent>();
        content->setLocalResource(name);
        content->setSize(static_cast<int64_t>(jpeg->size()));
        content->setWidth(static_cast<int>(image->size().width));
        content->setHeight(static_cast<int>(image->size().height));
        messager->sendImageMessageWithContent(
            content, [finish](bool success, std::optional<std::string> reason) {
                if (!success) {
                    logSendError("image", reason);
                }
                finish();
            });
    }
}

void CVXConversationDetailViewController::inputViewDidChangedSize(CVXMessageInputView&, CGSize size,
                                                                  CGSize original) {
    CGRect frame = historyTableView_->frame();
    // The table gives up what the bar gains: when the bar grows from 50 to 70 points, the table
    // gets 20 shorter, and it grows again when the bar shrinks.
    frame.size.height -= size.height - original.height;
    historyTableView_->setFrame(frame);
}

// ---- Cells ----

void CVXConversationDetailViewController::messageCellDidClickAvatarForUserIdentifier(
    UITableViewCell&, const std::string& identifier) {
    auto users = p_module<CVXUserManager>();
    auto user = users ? users->userForIdentifier(identifier) : nullptr;
    // Unknown users and the user's own avatar open no profile.
    if (!user || user->isMe()) {
        return;
    }
    CVXPushProfile(*this, 2, user);
}

void CVXConversationDetailViewController::messageCellDidClickArticleWithUrl(
    UITableViewCell&, const std::string& url) {
    CVXOpenArticlePage(*this, url, navigationItem().title());
}

void CVXConversationDetailViewController::CVXResendAction(
    const std::shared_ptr<CVXMessage>& message) {
    auto chat = std::dynamic_pointer_cast<CVXChatMessage>(message);
    auto messager = conversation_ ? conversation_->messager() : nullptr;
    // Returns before the archive is touched, so a message that cannot be resent keeps its record.
    if (!chat || !messager) {
        return;
    }
    messager->resendMessage(chat);
    if (auto archiver = p_module<CVXMessageArchiver>()) {
        archiver->removeMessage(message);
    }
}

void CVXConversationDetailViewController::CVXPlayAction(
    const std::shared_ptr<CVXMessage>& message) {
    if (!message) {
        return;
    }
    // The status is set before the archiver gets the message, so the stored copy has the new value
    // too.
    message->setStatus(kCVXMessageStatusPlayed);
    if (auto archiver = p_module<CVXMessageArchiver>()) {
        archiver->updateMessage(message);
    }
}

// ---- Navigation ----

void CVXConversationDetailViewController::backAction() {
    // The player is shared and would go on playing after the chat is closed.
    ZELAmrPlayer::sharedInstance()->stop();
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXConversationDetailViewController::CVXBackClick() {
    backAction();
}

void CVXConversationDetailViewController::friendInfoButtonAction() {
    if (!conversation_) {
        return;
    }
    const CVXFourCC kind = conversation_->target().type();
    const std::string identifier = conversation_->target().identifier().value_or("");
    if (kind == kCVXTargetTypeGroup) {
        // A group the module does not know has no page to show.
        if (!group_) {
            return;
        }
        CVXPushSceneWithObject(*this, "Group",
                               group_->isOwner() ? "GroupAdminDetailTableViewController"
                                                 : "GroupUserDetailTableViewController",
                               group_);
    } else if (kind == kCVXTargetTypePublic) {
        if (auto* nav = navigationController()) {
            // If the account's page is already on the stack, the screen goes back to it. Pushing
            // another would make the stack grow each time the user moves between page and chat.
            for (const auto& screen : nav->viewControllers()) {
                if (platform::uikit::ClassRegistry::isKindOfClass(
                        *screen, "CVXPublicDetailTableViewController")) {
                    nav->popToViewController(screen.get(), true);
                    return;
                }
            }
        }
        auto publics = p_module<CVXPublicManager>();
        CVXPushSceneWithObject(*this, "Public", "PublicDetailTableViewController",
                               publics ? publics->publicForIdentifier(identifier) : nullptr);
    } else if (kind == kCVXTargetTypeUser) {
        auto friends = p_module<CVXFriendManager>();
        CVXPushSceneWithObject(*this, "Friend", "FriendSettingTableViewController",
                               friends ? friends->friendForIdentifier(identifier) : nullptr);
    }
}

// ---- Calls ----

void CVXConversationDetailViewController::makeCallButtonAction() {
    // The dialog can outlast the chat, hence the weak pointer. The call goes through the same
    // method as the bar's button and so gets the same network check.
    auto weak = p_weak();
    c_showWithTitle(
        *this, "确认", "确定要进行语音通话么?", "取消", "确定",
        [weak] {
            if (auto self = weak.lock()) {
                self->inputViewDidMakeCallToMoblile(*self->messageInputView_);
            }
        },
        [] {});
}

void CVXConversationDetailViewController::p_whenOnShipNetwork(
    std::function<void(CVXConversationDetailViewController&)> call) {
    // A second tap while a probe is running is ignored, so impatient tapping does not place
    // several calls.
    if (placingCall_) {
        return;
    }
    placingCall_ = true;
    auto weak = p_weak();
    // The probe fetches a page: never on the main queue.
    platform::dispatch::globalQueue()->async([weak, call = std::move(call)] {
        bool onShip = CVXNoWifiView::checkNetShow(1).has_value();
        platform::dispatch::mainQueue()->async([weak, call, onShip] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Reset on the main queue whatever the probe found, so a failed probe does not block
            // later attempts. Without the network the call is dropped silently.
            self->placingCall_ = false;
            if (onShip) {
                call(*self);
            }
        });
    });
}

void CVXConversationDetailViewController::inputViewDidMakeCallToMoblile(CVXMessageInputView&) {
    p_whenOnShipNetwork([](CVXConversationDetailViewController& self) {
        auto calls = self.p_module<CVXCallManager>();
        // Checked here and not before the probe, because the work runs some time after the tap.
        if (!calls || !self.conversation_) {
            return;
        }
        const CVXInteractionTarget target = self.conversation_->target();
        auto session = calls->makeCallToTarget(target);
        CVXPresentCallSession(self, target, session, true);
    });
}

void CVXConversationDetailViewController::inputViewDidMakeCallToTelPhone(CVXMessageInputView&) {
    p_whenOnShipNetwork([](CVXConversationDetailViewController& self) { self.p_callTelephone(); });
}

// Accepts digits only: "1234" becomes "081234", while an empty entry or "12-34" gives no number
// and so no call.
std::optional<std::string> CVXConversationDetailViewController::cabinDialNumber(
    const std::string& roomTelephone) {
    if (roomTelephone.empty()) {
        return std::nullopt;
    }
    for (char c : roomTelephone) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return "08" + roomTelephone;
}

void CVXConversationDetailViewController::p_callTelephone() {
    auto calls = p_module<CVXCallManager>();
    if (!calls || !conversation_) {
        return;
    }
    const CVXFourCC kind = conversation_->target().type();
    const std::string identifier = conversation_->target().identifier().value_or("");
    std::optional<std::string> number;
    if (kind == kCVXTargetTypeUser) {
        auto users = p_module<CVXUserManager>();
        auto user = users ? users->userForIdentifier(identifier) : nullptr;
        auto info = user ? user->info() : nullptr;
        CVXSyncRecord record = info ? info->storedObject() : nullptr;
        auto settings = p_module<CVXSettingManager>();
        // The call needs this permission record as well as the profile; a missing record counts as
        // a refusal below.
        auto permission =
            settings ? settings->permissionSettingInfoForTarget(conversation_->target(), false)
                     : nullptr;
        // The friend's grant must say yes, and his own profile must not hide it.
        const CVXValue& granted = permission ? permission->property("cabinvisible") : CVXValue();
        const bool hidden = record && record->property("hideRoomTelephone").toBool();
        // An absent grant is treated like a denied one. The method then ends without a message to
        // the user.
        if (granted.isNull() || !granted.toBool() || hidden) {
            return;
        }
        number = cabinDialNumber(storedText(record, "roomTelephone"));
    } else if (kind == kCVXTargetTypePublic) {
        auto publics = p_module<CVXPublicManager>();
        auto account = publics ? publics->publicForIdentifier(identifier) : nullptr;
        auto info = account ? account->info() : nullptr;
        CVXSyncRecord record = info ? info->storedObject() : nullptr;
        std::string phone = storedText(record, "phone");
        if (!phone.empty()) {
            // An account's number is dialled as stored, without the digit check and prefix that a
            // room number gets.
            number = phone;
        }
    }
    // Reached without a number when nothing usable is stored, and also for groups, which neither
    // branch covers.
    if (!number) {
        return;
    }
    // The call goes to a target made from the number, not to the chat's own target, and the call
    // screen opens only if a session was created.
    const CVXInteractionTarget target = calls->targetForTelPhone(*number);
    auto session = calls->makeCallToTarget(target);
    if (session) {
        CVXPresentCallSession(*this, target, session, true);
    }
}
