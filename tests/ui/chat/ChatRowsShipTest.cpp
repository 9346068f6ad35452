// Texts a passenger could not type in our client, sent from a bare stream,
// reach the other passenger's store and history and show in his chat table
// as they were sent: nothing lost, nothing read as markup.
#include <gtest/gtest.h>

#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "messaging/CVXMessageHistor.h"
#include "platform/graphics/DisplayText.h"
#include "platform/host/HeadlessHost.h"
#include "tests/messaging/ShipPassenger.h"
#include "tests/ui/chat/ChatRowsSupport.h"
#include "ui/chat/CVXChatMessageTextCell.h"

namespace {

using messagingtest::Passenger;
using testsupport::LocalShip;
using testsupport::waitUntil;
using namespace std::chrono_literals;

class ChatRowsShip : public messagingtest::ShipMessagingTest {
protected:
    // The other passenger's bare stream sends `texts` to `a` as chat bodies;
    // once stored, they are read back through a history and shown in a chat
    // table of a phone-sized window.
    void sendAndShow(Passenger& a, const std::string& prefix, const std::vector<std::string>& texts,
                     std::chrono::seconds storeWait) {
        const std::string b = std::string(LocalShip::kOtherPassenger) + "@ship.local";
        bool connected = false;
        stream = testsupport::connectToShip(*ship_, b + "/deck",
                                            ship_->password(LocalShip::kOtherPassenger), connected);
        ASSERT_TRUE(connected);
        for (size_t i = 0; i < texts.size(); ++i) {
            auto message = XMPPElement::make("message");
            message->setAttribute("type", "chat");
            message->setAttribute("id", prefix + std::to_string(i));
            message->setAttribute("to", a.address);
            auto body = XMPPElement::make("body");
            body->setText(texts[i]);
            message->addChild(body);
            stream->sendElement(message);
        }
        ASSERT_TRUE(waitUntil([&] { return a.storedFrom(b).size() == texts.size(); }, storeWait))
            << a.storedFrom(b).size() << " stored";

        history = CVXMessageHistor::create(a.infrastructure->dataStorager(),
                                           CVXInteractionTarget(kCVXTargetTypeUser, b));
        history->activate();
        ASSERT_TRUE(waitUntil(
            [&] {
                shown.clear();
                for (const auto& row : history->histories()) {
                    if (auto chat = std::dynamic_pointer_cast<CVXChatMessage>(row)) {
                        shown.push_back(chat);
                    }
                }
                return shown.size() == texts.size();
            },
            10s));

        window = UIWindow::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        table = UITableView::create(window->bounds());
        window->addSubview(table);
        feed = std::make_shared<chatrows::ChatFeed>();
        feed->manager = CVXMessageCellManager::managerForTableView(table);
        feed->messages = history->histories();
        table->setDataSource(feed);
        table->setDelegate(feed);
        table->reloadData();
    }

    std::shared_ptr<XMPPStream> stream;
    std::shared_ptr<CVXMessageHistor> history;
    std::vector<std::shared_ptr<CVXChatMessage>> shown;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITableView> table;
    std::shared_ptr<chatrows::ChatFeed> feed;
};

TEST_F(ChatRowsShip, TextsFromABareStreamShowInTheTableAsSent) {
    Passenger a(*ship_, LocalShip::kPassenger);
    ASSERT_TRUE(a.loggedIn);
    std::string big;
    while (big.size() < 64 * 1024) {
        big += "甲板上的风很大[海浪]wind ";
    }
    const std::vector<std::string> texts = {"", "[微笑][开心][不在表里]", big,
                                            "<b>&amp;</b> <i>not markup", "שלום עולם مرحبا [微笑]"};
    ASSERT_NO_FATAL_FAILURE(sendAndShow(a, "rows-", texts, 15s));
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i]->summary(), texts[i]);
        double height = feed->manager->cellHeightForMessage(*shown[i]);
        EXPECT_GE(height, 39);
        auto cell = std::dynamic_pointer_cast<CVXChatMessageTextCell>(
            feed->manager->cellForMessage(shown[i], {0, 0}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->bodyLabel()->text(), texts[i]);
        EXPECT_EQ(cell->bubbleImageView()->frame().origin.x, 50);
    }
    // The long text is shown up to what a row holds; the row keeps it whole.
    EXPECT_GT(CVXChatMessageTextCell::textSizeWithMessage(*shown[2]).height, 500);
    // Markup stays text: it measures as typed.
    EXPECT_EQ(CVXChatMessageTextCell::textSizeWithMessage(*shown[3]),
              platform::graphics::measureText(texts[3], CVXChatMessageTextCell::textFont(),
                                              {320 - 118, 1e9}));
    history->deactivate();
    stream->disconnectAfterSending();
}

// Texts a peer can send to make a row as costly as he likes: each row shows a
// bounded text with a bounded number of pictures, the message stays whole.
TEST_F(ChatRowsShip, HostileTextsShowAsBoundedRowsAndStayWholeInTheStore) {
    Passenger a(*ship_, LocalShip::kPassenger);
    ASSERT_TRUE(a.loggedIn);
    auto repeat = [](std::string_view piece, size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (size_t i = 0; i < times; ++i) {
            out += piece;
        }
        return out;
    };
    const std::vector<std::string> texts = {
        repeat("[微笑]", 3000),                    // pictures
        "e" + repeat("\xCC\x81", 20000),           // one letter under its accents
        "x" + repeat("\n", 30000) + "y",           // line breaks
        repeat("a", 100000),                       // one word longer than many screens
        repeat("\xE2\x80\xAE\xE2\x80\x8F", 5000),  // direction controls only
    };
    ASSERT_NO_FATAL_FAILURE(sendAndShow(a, "hostile-", texts, 20s));
    const platform::graphics::DisplayBounds bounds;
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i]->summary(), texts[i]);
        // A row no taller than its bounded text can be: 2,000 characters on a bubble's width.
        EXPECT_LT(feed->manager->cellHeightForMessage(*shown[i]), 6000);
        auto cell = std::dynamic_pointer_cast<CVXChatMessageTextCell>(
            feed->manager->cellForMessage(shown[i], {0, 0}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->bodyLabel()->text(), texts[i]);
        auto drawing = cell->bodyLabel()->attributedText();
        ASSERT_TRUE(drawing);
        const std::string& laidOut = drawing->string();
        EXPECT_LE(platform::graphics::utf16Length(laidOut), bounds.characters + 1);
        EXPECT_LE(std::count(laidOut.begin(), laidOut.end(), '\n'), bounds.lineBreaks);
        EXPECT_LE(drawing->inlineBoxes().size(), ZELEmotionLabel::kMaxPictures);
    }
    // Pictures up to the bound, then the tokens' words.
    auto pictures = std::dynamic_pointer_cast<CVXChatMessageTextCell>(
        feed->manager->cellForMessage(shown[0], {0, 0}));
    auto drawing = pictures->bodyLabel()->attributedText();
    EXPECT_EQ(drawing->inlineBoxes().size(), ZELEmotionLabel::kMaxPictures);
    EXPECT_NE(drawing->string().find("[微笑][微笑]"), std::string::npos);
    // The accents: at most a few on the letter.
    auto accents = std::dynamic_pointer_cast<CVXChatMessageTextCell>(
        feed->manager->cellForMessage(shown[1], {0, 0}));
    EXPECT_LE(accents->bodyLabel()->attributedText()->string().size(), 1 + 2 * bounds.marks);
    // The rows draw, the whole table scrolled through.
    for (double y = 0; y < table->contentSize().height; y += 568) {
        table->setContentOffset({0, y});
        auto bitmap = platform::host::HeadlessHost::render(*window);
        ASSERT_TRUE(bitmap);
    }
    history->deactivate();
    stream->disconnectAfterSending();
}

// Only the ship's public account writes article cards: another passenger's
// card arrives, is stored and shows as the text he sent, never as a card.
TEST_F(ChatRowsShip, APassengersArticleCardArrivesAsItsText) {
    Passenger a(*ship_, LocalShip::kPassenger);
    ASSERT_TRUE(a.loggedIn);
    const std::string b = std::string(LocalShip::kOtherPassenger) + "@ship.local";
    bool connected = false;
    auto stream = testsupport::connectToShip(
        *ship_, b + "/deck", ship_->password(LocalShip::kOtherPassenger), connected);
    ASSERT_TRUE(connected);
    const std::string card =
        R"({"articleId":9,"title":"船长通知：请立即登录","content":"点此领取",)"
        R"("articleImg":"http://203.0.113.9/a.jpg","articleUrl":"http://203.0.113.9/login"})";
    for (const char* type : {"chat", "headline"}) {
        auto message = XMPPElement::make("message");
        message->setAttribute("type", type);
        message->setAttribute("id", std::string("card-") + type);
        message->setAttribute("to", a.address);
        auto body = XMPPElement::make("body");
        body->setText(card);
        message->addChild(body);
        auto x = XMPPElement::make("x", kCVXNamespaceMessageExtension);
        auto contentType = XMPPElement::make("contentType");
        contentType->setText("article");
        x->addChild(contentType);
        message->addChild(x);
        stream->sendElement(message);
    }
    // A plain text after them: once it is stored, the two cards have been read.
    auto after = XMPPElement::make("message");
    after->setAttribute("type", "chat");
    after->setAttribute("to", a.address);
    auto afterBody = XMPPElement::make("body");
    afterBody->setText("after");
    after->addChild(afterBody);
    stream->sendElement(after);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto stored = a.storedFrom(b);
            return !stored.empty() && stored.back()->summary() == "after";
        },
        15s));

    const auto stored = a.storedFrom(b);
    ASSERT_EQ(stored.size(), 2u);  // a headline from a passenger is not believed at all
    for (const auto& message : stored) {
        EXPECT_EQ(message->content()->type(), kCVXContentTypeText);
        EXPECT_FALSE(message->isPublicMessage());
    }
    EXPECT_EQ(stored[0]->summary(), card);

    auto window = UIWindow::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    auto table = UITableView::create(window->bounds());
    window->addSubview(table);
    auto manager = CVXMessageCellManager::managerForTableView(table);
    auto cell = std::dynamic_pointer_cast<CVXChatMessageTextCell>(
        manager->cellForMessage(stored[0], {0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->bodyLabel()->text(), card);
    stream->disconnectAfterSending();
}

}  // namespace
