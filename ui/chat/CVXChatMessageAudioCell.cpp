/*
 * Shows a voice message and starts its playback. configureWithMessage keeps the audio content,
 * writes the duration, runs the sent or the received layout and ends with the base class call that
 * records the message. That recorded message is what a tap plays and what the play and stop
 * notices are matched against, so the icon moves on a notice and not on the tap itself. The file
 * request and the playback hold the player and the identifier but not the cell, so they do not
 * depend on what the row shows by then.
 */
#include "ui/chat/CVXChatMessageAudioCell.h"

#include <algorithm>
#include <cstdio>

#include "messaging/voice/ZELAmrPlayer.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/uikit/ImageView.h"
#include "ui/chat/CVXChatFileRequests.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

const CVXMessageCellRegistrar registrarOfCVXChatMessageAudioCell(
    CVXMessageCellRegistrar::Map::Content, kCVXContentTypeAudio,
    CVXMessageCellClassOf<CVXChatMessageAudioCell>());

constexpr const char* kPlayNotice = "CVXChatRecordPlay";
constexpr const char* kStopNotice = "CVXChatRecordStop";
constexpr double kBubbleHeight = 28;

std::shared_ptr<CVXAudioContent> audioContentOf(const CVXMessage& message) {
    // Null for a message that is no chat message or has content of another kind; the cell then
    // shows a duration of 0 and ignores taps.
    const auto* chat = dynamic_cast<const CVXChatMessage*>(&message);
    return chat ? std::dynamic_pointer_cast<CVXAudioContent>(chat->content()) : nullptr;
}

std::vector<std::shared_ptr<UIImage>> animationImages(bool sent) {
    const char* const names[2][3] = {
        {"record_play_left_one_white", "record_play_left_two_white",
         "record_play_left_three_white"},
        {"record_play_right_one", "record_play_right_two", "record_play_right_three"}};
    std::vector<std::shared_ptr<UIImage>> images;
    // Row 0 is for received messages, row 1 for sent ones. A name without an image is skipped, so
    // the animation may get fewer than three frames, or none.
    for (const char* name : names[sent ? 1 : 0]) {
        if (auto image = UIImage::named(name)) {
            images.push_back(std::move(image));
        }
    }
    return images;
}

// A duration from a peer as a whole number of seconds, kept in range.
int wholeSeconds(double duration) {
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // gives 0, together with zero and negative durations.
    if (!(duration > 0)) {
        return 0;
    }
    // The cap comes before the cast because converting a double beyond int's range is undefined
    // behaviour. The fraction is dropped: 1.9 becomes 1, and an infinite duration becomes 1000000.
    return static_cast<int>(std::min(duration, 1e6));
}

}  // namespace

double CVXChatMessageAudioCell::heightWithMessage(const CVXMessage& message) {
    // The 20 extra points make room for the sender's name: in a 73-point row the base class places
    // it from 42.5 to 66.5, below the bubble, which ends at 12.5 + 28 = 40.5.
    return CVXChatMessageCell::isReceivedGroupMessage(message) ? 73 : 53;
}

int CVXChatMessageAudioCell::bubbleLengthForDuration(double duration) {
    const int d = wholeSeconds(duration);
    // The longest bubble leaves 130 points of the screen free for the avatar, the duration and the
    // margins; on a screen 320 wide it is 190.
    const int most = static_cast<int>(c_screenWidth() - 130);
    if (d < 2) {
        return 50;
    }
    if (d >= 60) {
        return most;
    }
    // Grows linearly from 50 towards the longest bubble at 60 seconds. With 190 as the longest, 30
    // seconds give 50 + 140 * 30 / 60 = 120 and 2 seconds give 50 + 280 / 60 = 54. The
    // multiplication has to come first, since (most - 50) / 60 in integers would lose most of the
    // slope.
    return 50 + ((most - 50) * d) / 60;
}

CVXChatMessageAudioCell::CVXChatMessageAudioCell(UITableViewCellStyle style,
                                                 std::string reuseIdentifier)
    : CVXChatMessageCell(style, std::move(reuseIdentifier)) {
    bubbleButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    bubbleButton_->setBackgroundColor(std::nullopt);
    voiceImageView_ = UIImageView::create();
    voiceImageView_->setAnimationDuration(1.0);
    // A repeat count of 0 loops the frames until stopAnimating, one round per second.
    voiceImageView_->setAnimationRepeatCount(0);
    bubbleButton_->addSubview(voiceImageView_);
    addSubview(bubbleButton_);

    durationLabel_ = UILabel::create();
    durationLabel_->setFont(UIFont::systemFontOfSize(14));
    durationLabel_->setTextColor(UIColor::whiteColor());
    durationLabel_->setBackgroundColor(std::nullopt);
    addSubview(durationLabel_);

    unReadMarkLabel_ = UILabel::create({0, 0, 8, 8});
    unReadMarkLabel_->setBackgroundColor(UIColor::redColor());
    unReadMarkLabel_->layer().setCornerRadius(4);
    unReadMarkLabel_->layer().setMasksToBounds(true);
    unReadMarkLabel_->setHidden(true);
    addSubview(unReadMarkLabel_);

    audioPlayer_ = ZELAmrPlayer::sharedInstance();
    setBackgroundColor(std::nullopt);
    // Binds the action name that both layouts give to their menu view; without it the name would
    // lead to no method here.
    defineAction(kCVXPlayActionName, [this](UIResponder* sender) { CVXPlayAction(sender); });

    // The observers capture the flag weakly. A strong capture would keep it alive after the cell,
    // and the test before p_animation touches this would no longer tell that the cell is gone.
    std::weak_ptr<bool> alive = alive_;
    auto observe = [this, alive](bool play) {
        return [this, alive, play](const platform::foundation::Notification& notice) {
            if (alive.lock()) {
                p_animation(notice, play);
            }
        };
    };
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    playToken_ = center.addObserver(kPlayNotice, observe(true), platform::dispatch::mainQueue());
    stopToken_ = center.addObserver(kStopNotice, observe(false), platform::dispatch::mainQueue());
}

CVXChatMessageAudioCell::~CVXChatMessageAudioCell() {
    // The observers hold a raw this, so they are removed with the cell. A notice already queued by
    // then is dropped by the alive_ test.
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    center.removeObserver(playToken_);
    center.removeObserver(stopToken_);
}

void CVXChatMessageAudioCell::prepareForReuse() {
    CVXChatMessageCell::prepareForReuse();
    unReadMarkLabel_->setHidden(true);
    voiceImageView_->stopAnimating();
}

int CVXChatMessageAudioCell::p_bubbleLength() const {
    return bubbleLengthForDuration(audioContent_ ? audioContent_->duration() : 0);
}

double CVXChatMessageAudioCell::p_durationTextWidth() const {
    // Measures within the label's current frame, so the text and the frame have to be set before
    // this is called; both layouts set the frame first and configureWithMessage the text before
    // that.
    return durationLabel_->sizeThatFits(durationLabel_->frame().size).width;
}

void CVXChatMessageAudioCell::configureWithMessage(const std::shared_ptr<CVXMessage>& message,
                                                   UITableView&, const NSIndexPath&) {
    if (!message) {
        return;
    }
    audioContent_ = audioContentOf(*message);
    // Whatever animated for the message shown before stops; the player's
    // next notice for this one starts it again.
    voiceImageView_->stopAnimating();
    char text[32];
    std::snprintf(text, sizeof text, "%i''",
                  wholeSeconds(audioContent_ ? audioContent_->duration() : 0));
    durationLabel_->setText(text);
    if (isOutgoing(*message)) {
        p_layoutSent(*message);
    } else {
        p_layoutReceived(*message);
    }
    // Comes last and records the message that p_animation and CVXPlayAction read. It needs the
    // same height as the table row, because the avatar is placed up from the row's bottom.
    configureAvatarWithMessage(message, heightWithMessage(*message));
}

void CVXChatMessageAudioCell::p_layoutSent(const CVXMessage& message) {
    const double width = frame().size.width;
    const double length = p_bubbleLength();
    bubbleButton_->setBackgroundImage(bubbleImage(true), UIControlState::ControlStateNormal);
    // The bubble's right edge meets the avatar, which starts at width - 50. In a row 320 wide a
    // bubble of 120 runs from 150 to 270, and the duration, aligned right, ends 10 points before
    // it at 140.
    const CGRect bubble{width - length - 50, 12.5, length, kBubbleHeight};
    bubbleButton_->setFrame(bubble);
    voiceImageView_->setImage(UIImage::named("message_session_voice2"));
    voiceImageView_->setFrame({length - 30, 7, 9, 13});
    voiceImageView_->setAnimationImages(animationImages(true));
    durationLabel_->setTextAlignment(NSTextAlignment::Right);
    durationLabel_->setFrame({0, 12.5, width - length - 60, kBubbleHeight});

    const bool failed = message.status() == kCVXMessageStatusUnsent;
    std::shared_ptr<CVXMenuView> menu;
    if (failed) {
        menu = makeMenuView({"重发"});
        menu->addGesture(0, {kCVXResendActionName});
        hideFailButton(false);
        // Needs the label's frame from above. With the label ending at 140 and a text 20 wide, the
        // button starts at 140 - 20 - 35 = 85 and ends at 115, 5 points left of the text.
        configureFailButtonForSent(
            {durationLabel_->frame().maxX() - p_durationTextWidth() - 35, bubble.maxY() - 30});
    } else {
        menu = makeMenuView({});
        hideFailButton(true);
    }
    menu->setFrame(bubble);
    menu->addGesture(1, {kCVXPlayActionName});
    unReadMarkLabel_->setHidden(true);
}

void CVXChatMessageAudioCell::p_layoutReceived(const CVXMessage& message) {
    const double width = frame().size.width;
    const double length = p_bubbleLength();
    const auto* chat = dynamic_cast<const CVXChatMessage*>(&message);
    auto menu = makeMenuView({});
    menu->addGesture(1, {kCVXPlayActionName});

    bubbleButton_->setBackgroundImage(bubbleImage(false), UIControlState::ControlStateNormal);
    // The avatar ends at 50, so the bubble touches it in a one-to-one chat and stands 10 points
    // off in a group.
    const CGRect bubble{chat && chat->isGroupMessage() ? 60.0 : 50.0, 12.5, length, kBubbleHeight};
    bubbleButton_->setFrame(bubble);
    durationLabel_->setTextAlignment(NSTextAlignment::Left);
    durationLabel_->setFrame({bubble.maxX() + 10, 12.5, width - length - 60, kBubbleHeight});
    voiceImageView_->setImage(UIImage::named("message_session_voice1"));
    voiceImageView_->setFrame({20, 7, 9, 13});
    voiceImageView_->setAnimationImages(animationImages(false));
    menu->setFrame(bubble);
    hideFailButton(true);

    if (message.status() == kCVXMessageStatusPlayed) {
        unReadMarkLabel_->setHidden(true);
    } else {
        unReadMarkLabel_->setHidden(false);
        // The dot follows the text and not the label, which is wider: a label starting at 180 with
        // a text 20 wide puts it at 205.
        unReadMarkLabel_->setFrame(
            {durationLabel_->frame().minX() + p_durationTextWidth() + 5, bubble.maxY() - 20, 8, 8});
    }
}

void CVXChatMessageAudioCell::p_animation(const platform::foundation::Notification& notice,
                                          bool play) {
    const auto& shown = comMessage();
    if (!shown || !notice.userInfo.isMap()) {
        return;
    }
    const auto& info = notice.userInfo.asMap();
    auto id = info.find("audioID");
    // Notices about other messages end here, stop notices included, so only a cell showing the
    // named message changes its icon.
    if (id == info.end() || id->second.toString() != shown->identifier()) {
        return;
    }
    if (play) {
        voiceImageView_->startAnimating();
    } else {
        voiceImageView_->stopAnimating();
    }
}

void CVXChatMessageAudioCell::CVXPlayAction(UIResponder*) {
    auto message = comMessage();
    if (!message || !audioContent_) {
        return;
    }
    // Copied out now because the answer may come when the row already shows another message; the
    // player still gets the identifier that was tapped.
    const std::string identifier = message->identifier();
    auto player = audioPlayer_;
    cvxchatfiles::requestAudio(
        audioContent_->resource(),
        [player, identifier](bool failed, std::optional<std::filesystem::path> path) {
            if (failed || !path) {
                platform::log::info(platform::log::App, "get audio file error");
                return;
            }
            // Playback starts on a global queue, so playWithURL does not occupy the thread that
            // delivers the file.
            platform::dispatch::globalQueue()->async([player, identifier, file = *path] {
                player->playWithURL(file, identifier, [] {});
            });
        });
    // At once, not after the file: the screen marks a received message played.
    auto delegate = this->delegate();
    if (!isOutgoing(*message) && delegate && delegate->answers(kCVXPlayActionName)) {
        delegate->CVXPlayAction(message);
    }
}
