// The profile and settings screens on the local ship, as a finger meets
// them: fields changed on the one-field editor reach the REST peer and a
// second passenger reads them; the avatar picked from an album is uploaded
// and shown after the descriptor event; the editor's limits, cut, parsing and
// hobby cap; the settings' rows, period, privacy switches and logout; the
// black list, after which a released user's message passes through the
// server; the password change, whose new password lives in the keychain
// only.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/CVXCache.h"
#include "core/CVXEvents.h"
#include "core/CVXFoundationEX.h"
#include "messaging/conversations/CVXConversation.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "messaging/settings/CVXSettingManager.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Keychain.h"
#include "platform/graphics/Utf16.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/MenuController.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/ui/SecondPassenger.h"
#include "tests/ui/ShipScreenTest.h"
#include "tests/ui/photos/PhotoFixtures.h"
#include "ui/personal/CVXIndividualPersonChangeInfoViewController.h"
#include "ui/personal/CVXIndividualPersonalInfoTableViewController.h"
#include "ui/personal/CVXIndividualSettingBlackListTableViewController.h"
#include "ui/personal/CVXIndividualSettingTableViewController.h"
#include "ui/personal/CVXPasswordModifyTableViewController.h"
#include "ui/photos/CVXCustomImagePickerController.h"
#include "ui/shell/CVXAccountForm.h"
#include "ui/shell/CVXRememberedLogin.h"

namespace {

using nlohmann::json;
using platform::foundation::localizedString;
using platform::host::HeadlessHost;
using platform::uikit::IndexPath;
using screentests::LocalShip;
using Editor = CVXIndividualPersonChangeInfoViewController;
using Profile = CVXIndividualPersonalInfoTableViewController;
using Settings = CVXIndividualSettingTableViewController;

// The address under which the other passenger looks this one up, B sends its message, and the
// descriptor event is matched. It is the login name joined to the ship's domain, so it follows
// LocalShip::kPassenger when that changes.
const std::string kOwnAddress = std::string(LocalShip::kPassenger) + "@ship.local";

// The profile and settings screens are pushed on `nav`, as in the app, while single editors are
// presented from `root` by editorFor(), with no profile behind them. Tests that save and look for
// the change on the profile use openEditor() and saveAndWait(); tests of the editor's own rules
// use editorFor().
class ProfileScreens : public screentests::ShipScreenTest {
protected:
    // The Me tab's place: a root the screens are pushed on.
    void SetUp() override {
        // The base goes first: the window used below, and the harness and ship the helpers rely
        // on, come from it.
        ShipScreenTest::SetUp();
        root = std::make_shared<UIViewController>();
        nav = UINavigationController::withRoot(root);
        window->setRootViewController(nav);
        UIViewController::finishTransitions();
    }
    template <class T>
    std::shared_ptr<T> push(const std::string& scene) {
        // T must be the class the storyboard makes for the scene; for another class the cast gives
        // null, and that null is what the tests' ASSERT_TRUE after a push looks for.
        auto screen =
            std::dynamic_pointer_cast<T>(UIStoryboard::storyboardWithName("Individual")
                                             ->instantiateViewControllerWithIdentifier(scene));
        nav->pushViewController(screen, false);
        UIViewController::finishTransitions();
        harness.advance(0.3);
        return screen;
    }
    std::shared_ptr<CVXUserInfo> info() {
        // The record is asked for again on each call, so a condition inside pumpUntil reads the
        // manager's present record and not one fetched before the update came in.
        return CorvexManager::sharedInstance()->accountManager()->accountInfo();
    }
    // The editor a row of the profile opens, presented in its own stack.
    Editor* openEditor(Profile& profile, const IndexPath& row) {
        harness.selectRow(profile.tableView(), row);
        // A timeout is not reported here. If nothing was presented, the cast below works on a null
        // pointer and the function returns null, which the callers assert on. The pointer returned
        // is not an owning one: use it only while the editor is presented, and not after
        // saveAndWait().
        harness.pumpUntil([&] { return nav->presentedViewController() != nullptr; }, 2);
        UIViewController::finishTransitions();
        auto* stack = dynamic_cast<UINavigationController*>(nav->presentedViewController());
        return stack ? dynamic_cast<Editor*>(stack->topViewController()) : nullptr;
    }
    // A new editor of one state over the given text, shown on its own.
    std::shared_ptr<Editor> editorFor(uint64_t state, const std::string& context) {
        auto editor = std::dynamic_pointer_cast<Editor>(
            UIStoryboard::storyboardWithName("Individual")
                ->instantiateViewControllerWithIdentifier(Profile::kEditorScene));
        // State, title and text are set before the editor is presented, since nothing fills its
        // fields afterwards: the tests read the parsed values straight after this helper returns.
        editor->state = state;
        editor->titleName = "title";
        editor->contextName = context;
        root->presentViewController(UINavigationController::withRoot(editor), false);
        UIViewController::finishTransitions();
        return editor;
    }
    // Saves and waits until the editor has gone and the profile shows the change.
    void saveAndWait(Editor& editor, const std::function<bool()>& shown) {
        // Both conditions must hold at once, the editor closed and the profile's field changed, so
        // an editor that closes without its value arriving still fails. The alert's text is
        // printed on a timeout, as a refused save would explain itself there. An ASSERT in a
        // helper leaves only the helper, and the calling test runs on.
        harness.tap(*editor.saveButton);
        ASSERT_TRUE(harness.pumpUntil(
            [&] { return nav->presentedViewController() == nullptr && shown(); }, 20))
            << alertMessage();
    }
    std::optional<std::string> keychainPassword() {
        // Reads the entry directly and not through cvxaccount, so the tests see what is really in
        // the keychain. The result is empty when there is no entry for this passenger, which is
        // what the logout test waits for.
        return platform::foundation::Keychain::standard().item(cvxaccount::kPasswordKey,
                                                               LocalShip::kPassenger);
    }

    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UINavigationController> nav;
};

TEST_F(ProfileScreens, EditsOnScreenReachTheShipAndASecondPassengerReadsThem) {
    logInWithProfile();
    auto profile = push<Profile>(Profile::kScene);
    ASSERT_TRUE(profile);
    // The passenger's record has no sex: the screen saves him as male, once.
    ASSERT_TRUE(harness.pumpUntil([&] { return info()->property("sex").toInt64() == 1; }, 10));
    EXPECT_TRUE(profile->maleButton->isSelected());
    EXPECT_FALSE(profile->famaleButton->isSelected());
    // The text is the age, 岁, a space and then the constellation. With neither given it is "0岁 "
    // with the space kept, the same form the editor later splits in "30岁 白羊座".
    EXPECT_EQ(profile->ageConstellationTextField->text(), "0岁 ");

    // The nickname editor starts from the record's nickname, not the display
    // name that stands in for it.
    auto* nickname = openEditor(*profile, {1, 0});
    ASSERT_TRUE(nickname);
    EXPECT_EQ(nickname->state, Editor::kNickname);
    EXPECT_EQ(nickname->contextName, info()->property("nickname").toString());
    EXPECT_TRUE(nickname->nickNameTextField->isFirstResponder());
    // The clear button is no member of the editor, so it is found by its tag beside the field. An
    // emptied nickname must disable saving, and typing must enable it again.
    harness.tap(*nickname->nickNameTextField->superview()->viewWithTag(Editor::kNicknameClearTag));
    EXPECT_FALSE(nickname->saveButton->isEnabled());
    typeInto(*nickname->nickNameTextField, "海鸥");
    EXPECT_TRUE(nickname->saveButton->isEnabled());
    HeadlessHost::snapshot(*window, "profile-edit-nickname");
    saveAndWait(*nickname, [&] { return profile->nicknameTextField->text() == "海鸥"; });

    auto* city = openEditor(*profile, {2, 2});
    ASSERT_TRUE(city);
    typeInto(*city->cityTextField, "上海");
    HeadlessHost::snapshot(*window, "profile-edit-city");
    saveAndWait(*city, [&] { return profile->cityTextField->text() == "上海"; });

    auto* hobbies = openEditor(*profile, {2, 3});
    ASSERT_TRUE(hobbies);
    // Each hobby button carries kHobbyTag plus its index in the list, so indexes 1 and 6 are
    // tapped through the tags kHobbyTag + 1 and kHobbyTag + 6.
    for (size_t i : {size_t(1), size_t(6)}) {  // 游泳, then 桌球
        harness.tap(*hobbies->loveScrollView->viewWithTag(int64_t(Editor::kHobbyTag + i)));
    }
    HeadlessHost::snapshot(*window, "profile-edit-hobbies");
    // Every chosen hobby is written with a space before it, the first one too, in the order of the
    // taps. The same string must come back from the ship further down, leading space included.
    saveAndWait(*hobbies, [&] { return profile->loveTextField->text() == " 游泳 桌球"; });

    auto* phone = openEditor(*profile, {1, 1});
    ASSERT_TRUE(phone);
    // Emptied first so that the typed number is the whole text and not added to a number from the
    // record. The 16 characters with plus sign, brackets and hyphen show that a number need not be
    // digits alone.
    phone->phoneNumberTextField->setText("");
    typeInto(*phone->phoneNumberTextField, "+86(21)5555-0100");
    saveAndWait(*phone, [&] { return profile->phoneTextField->text() == "+86(21)5555-0100"; });
    HeadlessHost::snapshot(*window, "profile");

    // What the ship keeps, as another passenger reads it.
    screentests::SecondPassenger other(*ship_, ship->rest.baseURL(), LocalShip::kOtherPassenger,
                                       "profileb");
    ASSERT_TRUE(other.loggedIn);
    auto user = other.container->userManager()->userForIdentifier(kOwnAddress);
    // The synchronisation has to come before storedObject(), which reads what is kept locally. No
    // pumpUntil stands between the two, so the test relies on the call having finished its work
    // when it returns.
    user->info()->immediateSynchronize();
    auto seen = user->info()->storedObject();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->property("nickname").toString(), "海鸥");
    EXPECT_EQ(seen->property("city").toString(), "上海");
    EXPECT_EQ(seen->property("hobby").toString(), " 游泳 桌球");
    EXPECT_EQ(seen->property("phone").toString(), "+86(21)5555-0100");
    // Nobody tapped a sex button in this test: the 1 is the value the profile saved by itself when
    // it opened, now seen from the other side.
    EXPECT_EQ(seen->property("sex").toInt64(), 1);
    // The ship's group service names him by his new nickname from now on.
    std::ifstream names(ship_->dir() + "/xmpp/names/" + LocalShip::kPassenger);
    // The whole file is compared, so even a trailing newline would fail. A missing file reads as
    // an empty string and fails too, without a crash.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(names), {}), "海鸥");
    // Two passengers' containers have run in this one process, so the default cache is emptied to
    // keep their records from the tests that follow.
    CVXCache::defaultCache().removeAllObjects();
}

// Every text a label shows under `view`.
std::vector<std::string> labelTexts(UIView& view) {
    std::vector<std::string> out;
    if (auto* label = dynamic_cast<UILabel*>(&view)) {
        out.push_back(label->text());
    }
    // The search goes depth first and does not stop at a label, so views placed inside a label are
    // searched as well. A label's text comes before those of its subviews.
    for (const auto& sub : view.subviews()) {
        auto more = labelTexts(*sub);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

TEST_F(ProfileScreens, ANicknameLeftEmptyStaysEmptyWhenItsEditorSavesUnchanged) {
    logInWithProfile();
    // A passenger who gave only his real name: the profile shows it for the
    // nickname.
    std::atomic<int> updated{0};
    // The first block edits the record and the second reports the outcome. `updated` is 0 while
    // waiting, 1 for success and 2 for an error, so a refusal ends the wait at once and the check
    // after it tells the two apart.
    CorvexManager::sharedInstance()->accountManager()->updateInfoUsingBlock(
        [](const std::shared_ptr<CVXUserInfo>& own) {
            own->setProperty("nickname", "");
            own->setProperty("realname", "Ada Real");
        },
        [&](const CVXStatusInfo& status) { updated = status.isError() ? 2 : 1; });
    ASSERT_TRUE(harness.pumpUntil([&] { return updated != 0; }, 20));
    ASSERT_EQ(updated, 1);
    auto profile = push<Profile>(Profile::kScene);
    ASSERT_TRUE(profile);
    ASSERT_TRUE(
        harness.pumpUntil([&] { return profile->nicknameTextField->text() == "Ada Real"; }, 10))
        << profile->nicknameTextField->text();

    // Its editor starts empty; 保存 without a change stores nothing.
    auto* editor = openEditor(*profile, {1, 0});
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->nickNameTextField->text(), "");
    harness.tap(*editor->saveButton);
    // The result is left unchecked on purpose of the test's scope: it asks what the ship holds,
    // not whether the editor closes. If the editor is still open, it is dismissed below.
    harness.pumpUntil([&] { return nav->presentedViewController() == nullptr; }, 3);
    screentests::SecondPassenger other(*ship_, ship->rest.baseURL(), LocalShip::kOtherPassenger,
                                       "profilec");
    ASSERT_TRUE(other.loggedIn);
    auto user = other.container->userManager()->userForIdentifier(kOwnAddress);
    // The record is read through the second passenger's container, so the empty nickname is the
    // ship's value and not what this passenger's own screen or manager believes.
    user->info()->immediateSynchronize();
    auto seen = user->info()->storedObject();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->property("nickname").toString(), "");
    EXPECT_EQ(seen->property("realname").toString(), "Ada Real");
    // An editor still presented would lie over the profile, so it goes away before the avatar row
    // is used.
    if (nav->presentedViewController()) {
        nav->dismissViewControllerAnimated(false);
        UIViewController::finishTransitions();
    }

    // The avatar sheet names the passenger's own picture, not a group's.
    harness.selectRow(profile->tableView(), {0, 0});
    harness.advance(0.5);
    auto texts = labelTexts(*profile->customActionSheet()->boardView());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "上传头像"), texts.end());
    CVXCache::defaultCache().removeAllObjects();
}

TEST_F(ProfileScreens, AnAvatarFromTheAlbumIsUploadedAndShownAfterTheDescriptorEvent) {
    // The library is filled before the picker is opened. The counts below depend on this fixture:
    // two albums listed, with three photos in the first, Beach.
    photofixtures::makeLibrary();
    logInWithProfile();
    auto profile = push<Profile>(Profile::kScene);
    harness.selectRow(profile->tableView(), {0, 0});
    harness.advance(0.5);
    auto& board = *profile->customActionSheet()->boardView();
    ASSERT_TRUE(board.viewWithTag(1));
    EXPECT_EQ(dynamic_cast<UIButton*>(board.viewWithTag(1))->currentTitle(),
              localizedString("STR_PICK_PHOTO_SELECT"));
    HeadlessHost::snapshot(*window, "profile-avatar-sheet");
    harness.tap(*board.viewWithTag(1));
    harness.advance(1);
    auto* picker = dynamic_cast<CVXCustomImagePickerController*>(nav->presentedViewController());
    ASSERT_TRUE(picker);
    // The picker lists the albums with photos (the film album has none) and
    // opens one with a tap; its photos are a tap away.
    auto shownIn = [](UIViewController& screen) -> UIScrollView* {
        // Only direct subviews of the screen are looked at, and the first scrolling one is
        // returned. Tables and collection views are both scroll views, so one helper serves the
        // album list and the photo grid, and the caller casts to the kind it expects.
        for (const auto& sub : screen.view()->subviews()) {
            if (auto* list = dynamic_cast<UIScrollView*>(sub.get())) {
                return list;
            }
        }
        return nullptr;
    };
    auto* albums = dynamic_cast<UITableView*>(shownIn(*picker->topViewController()));
    ASSERT_TRUE(albums);
    EXPECT_EQ(picker->topViewController()->title(), "照片");
    ASSERT_EQ(albums->numberOfRowsInSection(0), 2);
    HeadlessHost::snapshot(*window, "profile-avatar-albums");
    // 取消 closes it and changes nothing; the sheet opens it again.
    picker->topViewController()->navigationItem().rightBarButtonItem()->press();
    harness.advance(1);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    harness.selectRow(profile->tableView(), {0, 0});
    harness.advance(0.5);
    // The sheet is asked for again instead of using `board`, which belongs to the first opening.
    // The picker and the album table are fetched anew below for the same reason: the earlier
    // pointers belong to the picker that was cancelled.
    harness.tap(*profile->customActionSheet()->boardView()->viewWithTag(1));
    harness.advance(1);
    picker = dynamic_cast<CVXCustomImagePickerController*>(nav->presentedViewController());
    ASSERT_TRUE(picker);
    albums = dynamic_cast<UITableView*>(shownIn(*picker->topViewController()));
    ASSERT_TRUE(albums);
    ASSERT_TRUE(harness.selectRow(*albums, {0, 0}));
    harness.advance(1);
    EXPECT_EQ(picker->topViewController()->title(), "Beach");
    auto* photos = dynamic_cast<UICollectionView*>(shownIn(*picker->topViewController()));
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->numberOfItemsInSection(0), 3);
    HeadlessHost::snapshot(*window, "profile-avatar-photos");
    // Subscribed before the photo is tapped, so the event cannot slip past between the tap and the
    // wait. Events for other identifiers are not counted, as only this passenger's own descriptor
    // tells that his avatar changed.
    std::atomic<int> descriptorEvents{0};
    auto token = CVXEventBus::sharedInstance()->subscribeEvent(
        CVXEvent::DescriptorUpdated, [&](const std::string&, const CVXValue& argument) {
            if (argument["identifier"].toString() == kOwnAddress) {
                ++descriptorEvents;
            }
        });
    // Beach's first photo: 640 x 480, red.
    ASSERT_TRUE(harness.selectItem(*photos, {0, 0}));
    // The event alone is not enough: the picture on the profile must be the new one too. The shift
    // by 24 takes the red byte of the middle pixel, and a value above 0xC0, 192 of 255, counts as
    // the red photo, which leaves room for small changes from scaling. The null checks come first
    // because the view may hold no image yet.
    ASSERT_TRUE(harness.pumpUntil(
        [&] {
            auto image = profile->headImageView->image();
            return descriptorEvents > 0 && image && image->bitmap() &&
                   ((image->bitmap()->pixel(image->bitmap()->width() / 2,
                                            image->bitmap()->height() / 2) >>
                     24) &
                    0xFF) > 0xC0;
        },
        20));
    auto upload = ship->rest.lastRequestTo("upLoadPhoto");
    ASSERT_TRUE(upload);
    ASSERT_FALSE(upload->parts.empty());
    // The picture is the last part of the upload, and the check above keeps back() from being
    // called on an empty list. Decoding the bytes shows what the ship was really sent, not what
    // the screen displays.
    auto sent = platform::image::Image::fromData(upload->parts.back().data);
    ASSERT_TRUE(sent);
    // The cropped square, 200 points wide at the screen's scale.
    const double scale = UIScreen::mainScreen().scale();
    EXPECT_EQ(sent->width(), int(200 * scale));
    EXPECT_EQ(sent->height(), int(200 * scale));
    HeadlessHost::snapshot(*window, "profile-avatar");
    // The handler refers to `descriptorEvents` on this test's stack, so it must be gone before the
    // function returns, or a later event would write to a dead variable. The bus wants the plain
    // token, which setToken() writes through the pointer.
    if (auto setter = token) {
        CVXEventToken t = 0;
        setter->setToken()(&t);
        CVXEventBus::sharedInstance()->unsubscribeForToken(t);
    }
}

// CVXProfileAvatarImage is called directly with pictures made in memory, so this test needs
// neither the ship nor a login and stands outside the fixture.
TEST(ProfileAvatar, ScaledToTwoHundredPointsUprightAndAPictureWithoutPixelsIsRefused) {
    auto bitmap = platform::image::Image::filledSquare(10, 0x336699);
    auto small = platform::graphics::Image::withBitmap(bitmap);
    auto kept = CVXProfileAvatarImage(small);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width(), 10) << "a small picture goes at its own size";
    // Four bytes a pixel: 2400 x 600 x 4 is 5,760,000 bytes, all 0xFF, so an opaque white picture.
    platform::image::Image::Bytes wide(2400 * 600 * 4, 0xFF);
    // Orientation Right means the stored 2400 x 600 pixels are shown on their side. Scaling by the
    // stored width would give 200 x 50 points, so the result also proves that the turn is made
    // before the size is worked out.
    auto large =
        platform::graphics::Image::withBitmap(platform::image::Image::fromRGBA(2400, 600, wide), 1,
                                              platform::graphics::ImageOrientation::Right);
    auto scaled = CVXProfileAvatarImage(large);
    ASSERT_TRUE(scaled);
    const double scale = UIScreen::mainScreen().scale();
    EXPECT_EQ(scaled->width(), int(200 * scale)) << "turned upright: 600 x 2400";
    // The upright width of 600 becomes 200, a third, and the height follows from 2400 to 800
    // points. At a scale of 2 that is 400 x 1600 pixels: the proportions are kept and nothing is
    // cropped in this function.
    EXPECT_EQ(scaled->height(), int(800 * scale));
    EXPECT_EQ(CVXProfileAvatarImage(nullptr), nullptr);
}

TEST_F(ProfileScreens, TheEditorKeepsItsLimitsCutsWholeCharactersAndParsesItsValue) {
    // Nickname: at the limit only same-length changes go; a paste into a
    // shorter field goes whole; an emoji counts two units.
    auto nickname = editorFor(Editor::kNickname, std::string(19, 'n'));
    auto& field = *nickname->nickNameTextField;
    // The characters arrive one at a time: "a" brings the 19 to the limit of 20 and is taken, "b"
    // would make 21 and is refused.
    harness.type("ab");
    EXPECT_EQ(field.text(), std::string(19, 'n') + "a");
    // One selected unit replaced by one typed unit leaves the length at 20, so the change is
    // allowed although the field is full.
    field.setSelectedRange({0, 1});
    EXPECT_TRUE(harness.insertText("x"));
    EXPECT_EQ(platform::graphics::utf16Length(field.text()), 20u);
    field.setText(std::string(19, 'n'));
    // The field holds 19 units, so it still takes text, and the emoji's two units bring it to 21.
    // What counts is the length before the change, not after it; this is also why the long paste
    // below goes whole into an empty field. At 21 a further "z" is refused.
    EXPECT_TRUE(harness.insertText("😀"));
    EXPECT_EQ(platform::graphics::utf16Length(field.text()), 21u);
    EXPECT_FALSE(harness.insertText("z"));
    field.setText("");
    const std::string huge(10000, 'h');
    platform::uikit::Pasteboard::generalPasteboard().setString(huge);
    EXPECT_TRUE(field.sendEditAction("paste:"));
    EXPECT_EQ(field.text(), huge);
    field.setText("\x01\t控制\x7f");
    // Each editor is dismissed before the next is made, because `root` can present only one
    // controller at a time.
    nickname->dismissViewControllerAnimated(false);

    // Phone: full-width digits, 21 characters and control characters fail the check.
    auto phone = editorFor(Editor::kPhone, "");
    // Text is set and the save action called directly, so the check made on saving is tested
    // whatever the field would let a finger type. The alert is closed in each round, so the next
    // message read belongs to the next value.
    for (const std::string bad : {"１３８００１３８０００", "123456789012345678901", "138\x01"}) {
        phone->phoneNumberTextField->setText(bad);
        phone->saveButtonAction();
        EXPECT_EQ(alertMessage(), "请输入正确的手机号码！") << bad;
        EXPECT_TRUE(closeAlert());
    }
    phone->dismissViewControllerAnimated(false);

    // Signature: a paste is cut to 30 units, never inside a surrogate pair or
    // a joined emoji; a pending composition is not cut.
    auto signature = editorFor(Editor::kSignature, "");
    auto& view = *signature->signatureTextView;
    struct Cut {
        std::string pasted, kept;
    };
    // Three emoji of two units each and two joiners of one unit each make the 8.
    const std::string family = "👨‍👩‍👧";  // 8 units
    // The limit is 30 units. 29 letters and a two-unit emoji would be cut through the emoji at 30,
    // so the emoji goes and 29 stay. 25 letters and the family make 33; the family is dropped as a
    // whole, leaving 25 and not some of its members.
    const Cut cuts[] = {
        {std::string(31, 's'), std::string(30, 's')},
        {std::string(29, 's') + "😀x", std::string(29, 's')},
        {std::string(25, 's') + family, std::string(25, 's')},
        {huge, std::string(30, 'h')},
    };
    for (const auto& c : cuts) {
        view.setText("");
        platform::uikit::Pasteboard::generalPasteboard().setString(c.pasted);
        EXPECT_TRUE(view.sendEditAction("paste:"));
        EXPECT_EQ(view.text(), c.kept);
        // The counter must show the length after the cut, in the same UTF-16 units as the limit:
        // "29/30" for the second case, "25/30" for the third.
        EXPECT_EQ(signature->signatureWordNumber->text(),
                  std::to_string(platform::graphics::utf16Length(c.kept)) + "/30");
    }
    view.setText(std::string(30, 's'));
    view.setSelectedRange({30, 0});
    // Called by hand after text is set from code. Exactly 30 units must pass untouched, the upper
    // edge of what is allowed.
    signature->textViewDidChange(view);
    EXPECT_EQ(signature->signatureWordNumber->text(), "30/30");
    HeadlessHost::snapshot(*window, "profile-edit-signature");
    view.setText(std::string(35, 's'));
    // While an input method is still composing, a cut would break the composition, so 35 units are
    // left standing. Once the text is committed, the next change notice brings it down to 30.
    harness.setMarkedText("pin");
    signature->textViewDidChange(view);
    EXPECT_EQ(platform::graphics::utf16Length(view.text()), 35u) << "not cut mid-composition";
    harness.commitMarkedText();
    signature->textViewDidChange(view);
    EXPECT_EQ(platform::graphics::utf16Length(view.text()), 30u);
    signature->dismissViewControllerAnimated(false);

    // Age and constellation: "30岁 白羊座" fills both; "请选择" empties the
    // constellation and disables saving, another row enables it.
    auto age = editorFor(Editor::kAgeConstellation, "30岁 白羊座");
    EXPECT_EQ(age->ageTextField->text(), "30");
    EXPECT_EQ(age->starTextField->text(), "白羊座");
    // Row 0 is the "请选择" entry and the signs start at row 1, so row 2 is the second sign, 金牛座.
    auto& picker = *age->constellationWordKeyBoard()->pickerView();
    harness.selectPickerRow(picker, 0);
    EXPECT_EQ(age->starTextField->text(), "");
    EXPECT_FALSE(age->saveButton->isEnabled());
    harness.selectPickerRow(picker, 2);
    EXPECT_EQ(age->starTextField->text(), "金牛座");
    EXPECT_TRUE(age->saveButton->isEnabled());
    HeadlessHost::snapshot(*window, "profile-edit-age");
    age->dismissViewControllerAnimated(false);

    // Hobbies: one saved from outside the list counts toward five; a sixth is
    // refused until one is let go; a second appearance adds nothing.
    auto hobbies = editorFor(Editor::kHobby, " 游泳 桌球 冲浪");
    // The saved text is split at its spaces, and the leading space must not yield an empty entry.
    // 冲浪 has no button in the list but stays chosen, so saving would not lose it.
    EXPECT_EQ(hobbies->loveSelectedArray(), (std::vector<std::string>{"游泳", "桌球", "冲浪"}));
    auto button = [&](size_t i) {
        return dynamic_cast<UIButton*>(
            hobbies->loveScrollView->viewWithTag(int64_t(Editor::kHobbyTag + i)));
    };
    EXPECT_TRUE(button(1)->isSelected());
    // Three are chosen already. Indexes 0 and 2 make it five, and index 3 is refused and its
    // button stays unselected.
    for (size_t i : {size_t(0), size_t(2), size_t(3)}) {
        harness.tap(*button(i));
    }
    EXPECT_EQ(hobbies->loveSelectedArray().size(), 5u);
    EXPECT_FALSE(button(3)->isSelected());
    // Letting go of 游泳 leaves four, and the tap on index 3 is now accepted. The expected list
    // shows that the order is that of choosing, with the newest last, and not that of the buttons.
    harness.tap(*button(1));
    harness.tap(*button(3));
    EXPECT_EQ(hobbies->loveSelectedArray(),
              (std::vector<std::string>{"桌球", "冲浪", "杂志", "绘画", "影视"}));
    const size_t views = hobbies->loveScrollView->subviews().size();
    // Appearing again must not build the hobby buttons a second time: doubled buttons would share
    // tags, and viewWithTag would find only one of each pair.
    hobbies->viewWillAppear(false);
    EXPECT_EQ(hobbies->loveScrollView->subviews().size(), views);
    hobbies->dismissViewControllerAnimated(false);

    // Sex: anything but 男 or 女 is 0.
    auto sex = editorFor(Editor::kSex, "未知");
    EXPECT_EQ(sex->sex(), 0);
    // The stored values are 0 for unknown, 1 for male and 2 for female. Both check marks are
    // always there, and the choice is shown by their alpha alone.
    harness.tap(*sex->view()->viewWithTag(Editor::kFemaleTag));
    EXPECT_EQ(sex->sex(), 2);
    EXPECT_EQ(sex->view()->viewWithTag(Editor::kFemaleMarkTag)->alpha(), 1);
    EXPECT_EQ(sex->view()->viewWithTag(Editor::kMaleMarkTag)->alpha(), 0);
    sex->dismissViewControllerAnimated(false);
}

TEST_F(ProfileScreens, SettingsRowsPeriodAndPrivacyWriteThroughAndLogoutForgetsTheLogin) {
    logInWithProfile();
    cvxaccount::observeLogout();
    // A login name and a password are stored so that the logout at the end has something to
    // forget. keychainPassword() looks under the same name.
    cvxaccount::rememberLoginname(LocalShip::kPassenger);
    cvxaccount::rememberPassword(password());
    auto settings = push<Settings>(Settings::kScene);
    ASSERT_TRUE(settings);
    auto manager = CorvexManager::sharedInstance()->settingManager();
    // Reads the manager's record and not the screen, so each check with it shows that a tap was
    // written through and did not merely move a switch.
    auto stored = [&](const char* key) {
        return manager->globalNotifySettingInfo()->property(key);
    };
    auto& table = settings->tableView();
    // Counts are taken anew at each call. Section 0 has one row with notifications off, four with
    // them on, and a fifth, the period, while the quiet switch is on.
    auto rows = [&] {
        return std::vector<int>{table.numberOfRowsInSection(0), table.numberOfRowsInSection(1),
                                table.numberOfRowsInSection(2)};
    };

    // First start: notification, sound and vibration on, no quiet period.
    EXPECT_TRUE(settings->messageButton->isSelected());
    EXPECT_TRUE(settings->voiceSwitch->isOn());
    EXPECT_TRUE(settings->vibrationSwitch->isOn());
    EXPECT_FALSE(settings->disturbSwitch->isOn());
    EXPECT_EQ(settings->timeTextView->text(), "00:00 00:00");
    EXPECT_EQ(rows(), (std::vector<int>{4, 5, 1}));
    HeadlessHost::snapshot(*window, "settings-4");
    harness.tap(*settings->messageButton);
    EXPECT_EQ(rows()[0], 1);
    // The argument is the value for a missing entry. With true as the default, the check passes
    // only if false was really stored.
    EXPECT_FALSE(stored("enableMessageNotify").toBool(true));
    HeadlessHost::snapshot(*window, "settings-1");
    harness.tap(*settings->messageButton);
    EXPECT_EQ(rows()[0], 4);
    harness.tap(*settings->disturbSwitch);
    EXPECT_EQ(rows()[0], 5);
    EXPECT_TRUE(stored("enableDistractionFree").toBool());
    HeadlessHost::snapshot(*window, "settings-5");

    // The period: 22:00 to 07:00 and "确定" store hh:02; "取消" stores nothing.
    harness.selectRow(table, {0, 4});
    ASSERT_TRUE(settings->timeTextView->isFirstResponder());
    auto& picker = *settings->periodKeyboard()->pickerView();
    // The wheel has three columns: the start hour in 0, a fixed label in 1 and the end hour in 2.
    // In the hour columns the row number is the hour, so row 22 is 22:00.
    auto between = std::dynamic_pointer_cast<UILabel>(picker.viewForRow(0, 1));
    ASSERT_TRUE(between);
    EXPECT_EQ(between->text(), "至");
    harness.selectPickerRow(picker, 22, 0);
    EXPECT_EQ(settings->timeTextView->text(), "22:00 00:00") << "the end hour stays";
    harness.selectPickerRow(picker, 7, 2);
    auto bar = settings->timeTextView->inputAccessoryView();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bar->viewWithTag(CVXPeriodKeyboard::kOkTag));
    harness.tap(*bar->viewWithTag(CVXPeriodKeyboard::kOkTag));
    EXPECT_FALSE(settings->timeTextView->isFirstResponder());
    const auto twoMinutes = std::chrono::seconds(120);
    // 确定 stores two minutes past the hour, so 22:00 on screen is kept as 22:02 and 07:00 as 07:02.
    // The switch below stores the bare hour instead, and the expected values differ accordingly.
    EXPECT_EQ(stored("distractionFreeTimeBegin").toDate(),
              c_dateFromFormatter("22", "HH") + twoMinutes);
    EXPECT_EQ(stored("distractionFreeTimeEnd").toDate(),
              c_dateFromFormatter("07", "HH") + twoMinutes);
    harness.selectRow(table, {0, 4});
    harness.selectPickerRow(picker, 23, 0);
    harness.tap(
        *settings->timeTextView->inputAccessoryView()->viewWithTag(CVXPeriodKeyboard::kCancelTag));
    // After 取消 the text still shows the 23 that was turned to, while the record keeps 22:02.
    // Screen and record differ from here on, which the next step uses.
    EXPECT_EQ(settings->timeTextView->text(), "23:00 07:00");
    EXPECT_EQ(stored("distractionFreeTimeBegin").toDate(),
              c_dateFromFormatter("22", "HH") + twoMinutes);
    // The switch stores the hours shown.
    harness.tap(*settings->disturbSwitch);
    // Off and on again: turning the quiet period on writes the hours on screen, so the cancelled
    // 23:00 is now stored, without the two minutes.
    harness.tap(*settings->disturbSwitch);
    EXPECT_EQ(stored("distractionFreeTimeBegin").toDate(), c_dateFromFormatter("23", "HH"));
    EXPECT_EQ(stored("distractionFreeTimeEnd").toDate(), c_dateFromFormatter("07", "HH"));
    // Typed text never reaches the period.
    harness.selectRow(table, {0, 4});
    ASSERT_TRUE(settings->timeTextView->isFirstResponder());
    // The text view takes focus only to bring up the wheel, so inserted text is refused outright,
    // whatever its length.
    EXPECT_FALSE(harness.insertText(std::string(10000, '9')));
    EXPECT_EQ(settings->timeTextView->text(), "23:00 07:00");
    settings->timeTextView->resignFirstResponder();

    // The cabin switch off: hideRoom 1 on the ship.
    EXPECT_TRUE(settings->cbinSwitch->isOn());
    // Earlier updates are cleared away so that the request found below is the one this switch
    // sent.
    ship->rest.clearRequests();
    // The switch says the cabin is shown, the record says it is hidden, so turning it off must
    // send 1. The record's key is hideRoomTelephone, but in the request's body it is all lower
    // case.
    harness.tap(*settings->cbinSwitch);
    ASSERT_TRUE(harness.pumpUntil(
        [&] { return info()->property("hideRoomTelephone").toInt64() == 1; }, 10));
    auto sent = ship->rest.lastRequestTo("updateuser");
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->body.find("\"hideroomtelephone\":1"), std::string::npos) << sent->body;

    // A refused update alerts and the switch shows the record again.
    const bool searchable = settings->searchSwitch->isOn();
    ship->rest.setReply(
        "POST", "/user/service/rest/user/updateuser",
        {200, json({{"Result", {{"errorCode", 5}, {"errorMessage", "refused"}}}}).dump()});
    // The canned answer has HTTP status 200, and only errorCode 5 in its Result makes it a
    // refusal. The tap moves the switch first, so it must be put back when the answer comes, or it
    // would show a value the ship does not hold.
    harness.tap(*settings->searchSwitch);
    ASSERT_TRUE(harness.pumpUntil([&] { return harness.shownAlert() != nullptr; }, 10));
    EXPECT_EQ(alertMessage(), "refused");
    EXPECT_EQ(settings->searchSwitch->isOn(), searchable);
    EXPECT_TRUE(closeAlert());
    // Until the canned answers are cleared, they stand in for the ship's own. The logout that
    // follows is meant for the ship itself.
    ship->rest.clearReplies();

    // Logout: the identity and the remembered password go; the stack returns to its root.
    harness.tap(*settings->loginOutButton);
    ASSERT_TRUE(harness.pumpUntil([&] { return nav->viewControllers().size() == 1; }, 10))
        << alertMessage();
    EXPECT_FALSE(CorvexManager::sharedInstance()->authorizationManager()->currentIdentifier());
    // Waited for separately, since the password may be removed a little after the stack has
    // returned to its root.
    EXPECT_TRUE(harness.pumpUntil([&] { return !keychainPassword(); }, 5));
    EXPECT_TRUE(ship->rest.lastRequestTo("logout"));
}

TEST_F(ProfileScreens, AUserReleasedFromTheBlackListIsHeardAgainThroughTheServer) {
    logInWithProfile();
    auto manager = CorvexManager::sharedInstance();
    auto accounts = manager->accountManager();
    auto settings = push<Settings>(Settings::kScene);
    harness.selectRow(settings->tableView(), {1, 4});
    harness.advance(0.5);
    auto* empty =
        dynamic_cast<CVXIndividualSettingBlackListTableViewController*>(nav->topViewController());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->tableView().numberOfRowsInSection(0), 0);
    // Keeps the first screen alive after it is popped. Without this its memory could be used again
    // for the second visit's screen, and the comparison of the two addresses below could fail for
    // a screen that is in fact new.
    auto firstVisit = empty->shared_from_this();
    nav->popViewControllerAnimated(false);
    UIViewController::finishTransitions();

    // B, black-listed, then made a friend (A asks, B agrees): only the black
    // list stands between his messages and A.
    screentests::SecondPassenger other(*ship_, ship->rest.baseURL(), LocalShip::kOtherPassenger,
                                       "blacklistb");
    ASSERT_TRUE(other.loggedIn);
    accounts->addUserToBlacklistUsingIdentifier(other.address);
    // The list is waited for before the friendship begins, so B is surely listed when he is asked.
    ASSERT_TRUE(harness.pumpUntil([&] { return accounts->blacklist().size() == 1; }, 5));
    std::atomic<bool> asked{false};
    manager->friendApplyManager()->applyAddUser(other.address, "hi",
                                                [&](const CVXResponsePtr&) { asked = true; });
    ASSERT_TRUE(harness.pumpUntil([&] { return asked.load(); }, 10));
    auto bApplys = other.container->friendApplyManager();
    // The application travels through the ship to B's container, and B can agree only once it has
    // arrived there. The friendship then has to travel back, which is why A's own friend list is
    // waited for as well.
    ASSERT_TRUE(harness.pumpUntil([&] { return bApplys->friendApplys().size() == 1; }, 10));
    std::atomic<int> agreed{0};
    bApplys->agreeUserApply(kOwnAddress, [&](CVXStatusInfo s) { agreed = s.isError() ? 2 : 1; });
    ASSERT_TRUE(harness.pumpUntil([&] { return agreed != 0; }, 10));
    EXPECT_EQ(agreed, 1);
    ASSERT_TRUE(harness.pumpUntil(
        [&] { return manager->friendManager()->isFriendWithIdentifier(other.address); }, 10));
    auto heard = [&](const std::string& text) {
        // Only the last message of each conversation is compared, so `text` must be the newest one
        // in its conversation. A conversation without an info object is passed over.
        for (const auto& c : manager->conversationManager()->conversations()) {
            if (auto info = c->info(); info && info->lastMessage() == text) {
                return true;
            }
        }
        return false;
    };
    harness.selectRow(settings->tableView(), {1, 4});
    harness.advance(0.5);
    auto* list =
        dynamic_cast<CVXIndividualSettingBlackListTableViewController*>(nav->topViewController());
    ASSERT_TRUE(list);
    ASSERT_NE(list, firstVisit.get()) << "a new visit";
    ASSERT_EQ(list->tableView().numberOfRowsInSection(0), 1);
    HeadlessHost::snapshot(*window, "settings-blacklist");
    ASSERT_TRUE(harness.swipeToDelete(list->tableView(), {0, 0}));
    harness.advance(0.5);
    EXPECT_EQ(list->tableView().numberOfRowsInSection(0), 0);
    // The row and the manager's list are both checked: a row that vanished from the table alone
    // would leave B still blocked.
    EXPECT_TRUE(accounts->blacklist().empty());

    // B's message now reaches A through the server. (That it was dropped
    // while listed is not shown here: two containers in one process do not
    // keep their message filters apart; the messaging tests show the drop.)
    const std::string text = "after the release";
    // Sent on B's own message channel, addressed to A, so the text can appear in A's conversations
    // only after passing through the ship.
    other.infrastructure->messageChannel()->sendMessage(
        messagingtest::textMessage("", kOwnAddress, std::nullopt, text));
    EXPECT_TRUE(harness.pumpUntil([&] { return heard(text); }, 15));
    CVXCache::defaultCache().removeAllObjects();
}

TEST_F(ProfileScreens, PasswordChangeChecksThenKeepsTheNewPasswordInTheKeychainOnly) {
    struct Case {
        std::string oldPassword, newPassword, again, message;
    };
    // These cases fix the order of the checks as well as their texts. Lengths from 3 to 7 are
    // allowed, and the two-letter old password is refused although the new one is fine. In the
    // third case the new password equals the old one and also differs from its repeat; the
    // mismatch is what gets reported. An empty message means accepted.
    const Case cases[] = {
        {"ab", "abc", "abc", "密码不可少于3位"},
        {"abc", "abcdefghi", "abcdefghi", "密码不可大于7位"},
        {"abc", "abc", "abd", "两次输入密码不一致"},
        {"abc", "abc", "abc", "新旧密码不能相同"},
        {"abc", "abd", "abd", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CVXPasswordModifyTableViewController::p_checkPasswords(c.oldPassword,
                                                                         c.newPassword, c.again),
                  c.message)
            << c.oldPassword << " " << c.newPassword << " " << c.again;
    }

    logInWithProfile();
    // Another name is remembered on purpose, so that the check at the end can show the password
    // change putting the logged-in passenger's name in its place.
    cvxaccount::rememberLoginname("someone else");
    auto settings = push<Settings>(Settings::kScene);
    harness.selectRow(settings->tableView(), {1, 3});
    harness.advance(0.5);
    auto* change = dynamic_cast<CVXPasswordModifyTableViewController*>(nav->topViewController());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->userNamelabel->text(), info()->property("account").toString());

    // Typing stops at 7; a 9-character paste into a shorter field goes, and is refused.
    typeInto(*change->modifyPwdTextField, "12345678");
    EXPECT_EQ(change->modifyPwdTextField->text(), "1234567");
    change->reModifyPwdTextField->setText("12");
    harness.tap(*change->reModifyPwdTextField);
    platform::uikit::Pasteboard::generalPasteboard().setString("3456789");
    // The field holds 2 characters, below the limit, so all 7 pasted ones go in and make 9. The
    // new password itself has an allowed 7, so the message that follows shows that the repeat's
    // length is checked too, and before the two are compared.
    EXPECT_TRUE(change->reModifyPwdTextField->sendEditAction("paste:"));
    change->oldPwdTextField->setText("old");
    change->confirmModifyPasswordAction();
    EXPECT_EQ(alertMessage(), localizedString("密码不可大于7位"));
    EXPECT_TRUE(closeAlert());
    // No request may have gone out: the local checks come before the ship is asked.
    EXPECT_FALSE(ship->rest.lastRequestTo("updatePass"));
    HeadlessHost::snapshot(*window, "settings-password");

    // Both answers carry the same errorCode, so it is the text that decides: the one about the
    // original password has a message of its own, and "busy" gets the general one.
    for (auto [reply, message] :
         {std::pair<std::string, std::string>{"Incorrect original password", "原始密码错误"},
          {"busy", "修改失败，请稍后再试"}}) {
        ship->rest.setReply(
            "POST", "/user/service/rest/userpassword/updatePass",
            {200, json({{"Result", {{"errorCode", 2}, {"errorMessage", reply}}}}).dump()});
        change->modifyPwdTextField->setText("new1");
        change->reModifyPwdTextField->setText("new1");
        change->confirmModifyPasswordAction();
        ASSERT_TRUE(harness.pumpUntil([&] { return harness.shownAlert() != nullptr; }, 10));
        EXPECT_EQ(alertMessage(), localizedString(message)) << reply;
        EXPECT_TRUE(closeAlert());
        EXPECT_EQ(change->oldPwdTextField->text(), "old") << "texts stay";
    }
    // The ship's own passwords are longer than the screen allows: a canned acceptance.
    ship->rest.setReply("POST", "/user/service/rest/userpassword/updatePass",
                        {200, json({{"Result", {{"errorCode", 0}}}}).dump()});
    // Nothing is typed again: "old" and "new1" are still in the fields from the refusals above,
    // and the same texts are now accepted.
    change->confirmModifyPasswordAction();
    ASSERT_TRUE(harness.pumpUntil([&] { return nav->topViewController() == settings.get(); }, 10))
        << alertMessage();
    EXPECT_EQ(keychainPassword(), "new1");
    EXPECT_EQ(cvxaccount::rememberedLoginname(), LocalShip::kPassenger);
    // The stored defaults are searched as one text, for the password and for the key it would be
    // kept under, so it would be found whatever entry it had been put in.
    const std::string defaults = defaultsText();
    EXPECT_EQ(defaults.find("new1"), std::string::npos) << defaults;
    EXPECT_EQ(defaults.find(cvxaccount::kPasswordKey), std::string::npos) << defaults;
    auto sent = ship->rest.lastRequestTo("updatePass");
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->body.find("new1"), std::string::npos);
}

}  // namespace
