// Texts a passenger could not type in our client, sent from a bare stream,
// reach the other passenger's store and history and show in his chat table
// as they were sent: nothing lost, nothing read as markup.
#include <gtest/gtest.h>

#include "messaging/CVXMessageHistor.h"
#include "tests/messaging/ShipPassenger.h"
#include "tests/ui/chat/ChatRowsSupport.h"
#include "ui/chat/CVXChatMessageTextCell.h"

namespace {

using messagingtest::Passenger;
using testsupport::LocalShip;
using testsupport::waitUntil;
using namespace std::chrono_literals;

class ChatRowsShip : public messagingtest::ShipMessagingTest {};

TEST_F(ChatRowsShip, TextsFromABareStreamShowInTheTableAsSent) {
    Passenger a(*ship_, LocalShip::kPassenger);
    ASSERT_TRUE(a.loggedIn);
    const std::string b = std::string(LocalShip::kOtherPassenger) + "@ship.local";
    bool connected = false;
    auto stream = testsupport::connectToShip(
        *ship_, b + "/deck", ship_->password(LocalShip::kOtherPassenger), connected);
    ASSERT_TRUE(connected);

    std::string big;
    while (big.size() < 64 * 1024) {
        big += "甲板上的风很大[海浪]wind ";
    }
    const std::vector<std::string> texts = {"", "[微笑][开心][不在表里]", big,
                                            "<b>&amp;</b> <i>not markup", "שלום עולם مرحبا [微笑]"};
    for (size_t i = 0; i < texts.size(); ++i) {
        auto message = XMPPElement::make("message");
        message->setAttribute("type", "chat");
        message->setAttribute("id", "rows-" + std::to_string(i));
        message->setAttribute("to", a.address);
        auto body = XMPPElement::make("body");
        body->setText(texts[i]);
        message->addChild(body);
        stream->sendElement(message);
    }
    ASSERT_TRUE(waitUntil([&] { return a.storedFrom(b).size() == texts.size(); }, 15s))
        << a.storedFrom(b).size() << " stored";

    auto history = CVXMessageHistor::create(a.infrastructure->dataStorager(),
                                            CVXInteractionTarget(kCVXTargetTypeUser, b));
    history->activate();
    std::vector<std::shared_ptr<CVXChatMessage>> shown;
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

    auto window = UIWindow::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    auto table = UITableView::create(window->bounds());
    window->addSubview(table);
    auto feed = std::make_shared<chatrows::ChatFeed>();
    feed->manager = CVXMessageCellManager::managerForTableView(table);
    feed->messages = history->histories();
    table->setDataSource(feed);
    table->setDelegate(feed);
    table->reloadData();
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
    // The long text is measured whole: many lines, none lost.
    EXPECT_GT(CVXChatMessageTextCell::textSizeWithMessage(*shown[2]).height, 2000);
    // Markup stays text: it measures as typed.
    EXPECT_EQ(CVXChatMessageTextCell::textSizeWithMessage(*shown[3]),
              platform::graphics::measureText(texts[3], CVXChatMessageTextCell::textFont(),
                                              {320 - 118, 1e9}));
    history->deactivate();
    stream->disconnectAfterSending();
}

}  // namespace
