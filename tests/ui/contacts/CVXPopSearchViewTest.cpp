// The search panel as a person types into it: the half-second wait after
// the last key, results of a keyword no longer in the field dropped, section
// headers, the keyword coloured in titles, and closing on the window-wide
// notice. The host's matching runs on the panel's own queue.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "tests/support/TestSupport.h"
#include "ui/widgets/CVXPopSearchView.h"

namespace {

using platform::uikit::Harness;
using platform::uikit::IndexPath;

// Titles by section; a match is a case-blind substring of the title or of
// its stand-in pinyin. Records every keyword asked for section 0.
struct Source : CVXPopSearchViewDataSource {
    std::vector<std::string> titles;
    std::vector<std::vector<std::pair<std::string, std::string>>> sections;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> asked;
    std::atomic<int> answered{0};
    bool hold = false;

    long numberOfSectionsInPopSearchView() override { return long(sections.size()); }
    std::string popSearchViewTitleForSection(long s) override { return titles.at(size_t(s)); }
    std::vector<CVXPopSearchViewItemPtr> popSearchViewFilterWithKeyword(const std::string& keyword,
                                                                        long s) override {
        std::unique_lock lock(mutex);
        if (s == 0) {
            asked.push_back(keyword);
        }
        cv.wait(lock, [&] { return !hold; });
        std::vector<CVXPopSearchViewItemPtr> found;
        for (const auto& [title, pinyin] : sections.at(size_t(s))) {
            if (platform::foundation::findIgnoringCase(title, keyword) ||
                platform::foundation::findIgnoringCase(pinyin, keyword)) {
                auto item = std::make_shared<CVXPopSearchViewItem>();
                item->title = title;
                found.push_back(item);
            }
        }
        ++answered;
        return found;
    }
    std::vector<std::string> askedSoFar() {
        std::lock_guard lock(mutex);
        return asked;
    }
    void setHold(bool h) {
        {
            std::lock_guard lock(mutex);
            hold = h;
        }
        cv.notify_all();
    }
};

struct Chosen : CVXPopSearchViewDelegate {
    std::vector<std::string> titles;
    void popSearchViewDidSelectItem(CVXPopSearchView&, const CVXPopSearchViewItemPtr& item,
                                    size_t) override {
        titles.push_back(item->title);
    }
};

struct PopSearch : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::shared_ptr<Chosen> chosen = std::make_shared<Chosen>();
    std::shared_ptr<CVXPopSearchView> panel;
    PopSearch() {
        window->makeKeyAndVisible();
        source->titles = {"服务号", "我的群", "我的好友"};
        source->sections = {{{"Ship Info", ""}},
                            {{"Deck Five", ""}, {"Lido Club", ""}},
                            {{"Alice Li", "alice li"}, {"李雷", "lilei"}, {"bob", "bob"}}};
        panel = CVXPopSearchView::create();
        panel->setDataSource(source);
        panel->setDelegate(chosen);
        panel->setReminder("搜索");
        panel->show();
    }
    ~PopSearch() override { source->setHold(false); }
    // Lets the search queue's answer reach the main queue.
    bool settle(const std::function<bool()>& done) {
        return testsupport::waitUntil([&] {
            harness.advance(0.01);
            return done();
        });
    }
    std::vector<std::string> shownTitles(int section) {
        std::vector<std::string> out;
        const auto* items = panel->filteredObjects().objectsAtSectionIndex(size_t(section));
        for (const auto& item : items ? *items : std::vector<CVXPopSearchViewItemPtr>{}) {
            out.push_back(item->title);
        }
        return out;
    }
};

TEST_F(PopSearch, ASearchRunsHalfASecondAfterTheLastKeyForTheWholeText) {
    auto* field = dynamic_cast<UITextField*>(platform::uikit::Responder::firstResponder());
    ASSERT_TRUE(field) << "the field has the keyboard";
    EXPECT_EQ(field->tintColor(), UIColor::whiteColor()) << "its caret is white";
    for (const char* key : {"l", "i", "d"}) {
        harness.type(key);
        harness.advance(0.2);
    }
    EXPECT_TRUE(source->askedSoFar().empty());
    EXPECT_TRUE(panel->isShowingResults());
    harness.advance(0.31);
    ASSERT_TRUE(settle([&] { return panel->filteredObjects().objectCount() == 1; }));
    EXPECT_EQ(source->askedSoFar(), std::vector<std::string>{"lid"});
    EXPECT_EQ(panel->filterKeyword(), "lid");

    // A pause longer than the wait runs one search per part; the later replaces.
    harness.deleteBackward(3);
    EXPECT_FALSE(panel->isShowingResults());
    harness.type("l");
    harness.advance(0.6);
    harness.type("i");
    harness.advance(0.6);
    ASSERT_TRUE(settle([&] { return source->askedSoFar().size() == 3; }));
    EXPECT_EQ(source->askedSoFar(), (std::vector<std::string>{"lid", "l", "li"}));
    ASSERT_TRUE(settle([&] { return panel->filteredObjects().objectCount() == 3; }));
    // Titles that begin with the keyword first, then letters before others.
    EXPECT_EQ(shownTitles(1), (std::vector<std::string>{"Alice Li", "李雷"}));
}

TEST_F(PopSearch, ASearchForTextNoLongerInTheFieldIsDropped) {
    source->setHold(true);
    harness.type("b");
    harness.advance(0.51);
    ASSERT_TRUE(settle([&] { return source->askedSoFar().size() == 1; }));
    harness.deleteBackward();
    EXPECT_FALSE(panel->isShowingResults());
    source->setHold(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return source->answered == 3; }));
    // Time for the answer to reach the main queue, which would show it.
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        harness.advance(0.02);
    }
    EXPECT_EQ(panel->filteredObjects().objectCount(), 0u);
    EXPECT_FALSE(panel->isShowingResults());
}

TEST_F(PopSearch, HeadersOnlyOverSectionsWithResultsAndSectionsKeepTheirFirstOrder) {
    harness.type("bob");
    harness.advance(0.51);
    ASSERT_TRUE(settle([&] { return panel->filteredObjects().objectCount() == 1; }));
    auto& table = panel->resultTableView();
    ASSERT_EQ(table.numberOfSections(), 1);
    EXPECT_EQ(panel->tableViewHeightForHeaderInSection(table, 0), 20);

    // Now groups match too: their section comes after the friends'.
    harness.deleteBackward(3);
    harness.type("L");
    harness.advance(0.51);
    ASSERT_TRUE(settle([&] { return panel->filteredObjects().objectCount() == 3; }));
    EXPECT_EQ(panel->filteredObjects().allSections(),
              (std::vector<std::string>{"我的好友", "我的群"}));
    EXPECT_EQ(panel->tableViewHeightForHeaderInSection(table, 1), 20);
    platform::host::HeadlessHost::snapshot(*window, "contacts-search");

    // Capitals colour the small letters; only the first occurrence; a title
    // found by its pinyin alone shows uncoloured.
    table.layoutIfNeeded();
    for (int row = 0; row < 2; ++row) {
        auto cell = std::dynamic_pointer_cast<CVXPopSearchViewCell>(
            table.cellForRowAtIndexPath(IndexPath::forRow(row, 0)));
        ASSERT_NE(cell, nullptr);
        const auto& text = cell->titleLabel().attributedText();
        ASSERT_TRUE(text.has_value());
        if (text->string() == "Alice Li") {
            ASSERT_EQ(text->runs().size(), 1u);
            EXPECT_EQ(text->runs()[0].range, (platform::graphics::TextRange{1, 1}));
        } else {
            EXPECT_EQ(text->string(), "李雷");
            EXPECT_TRUE(text->runs().empty());
        }
    }

    // With one data-source section there are no headers.
    source->titles = {"default"};
    source->sections = {{{"Lido", ""}}};
    harness.deleteBackward();
    harness.type("l");
    harness.advance(0.51);
    ASSERT_TRUE(settle([&] {
        return panel->filterKeyword() == "l" && panel->filteredObjects().objectCount() == 1;
    }));
    for (int s = 0; s < table.numberOfSections(); ++s) {
        EXPECT_EQ(panel->tableViewHeightForHeaderInSection(table, s), 0);
    }
}

// A title a peer chose shows as names do in every list: one line, no
// direction controls; the keyword is coloured where it stands in what shows.
TEST_F(PopSearch, APeersTitleShowsOnOneLineWithItsKeywordColouredWhereItShows) {
    source->sections[2].push_back({"\u202Eevad\ncaptain", ""});
    harness.type("captain");
    harness.advance(0.51);
    ASSERT_TRUE(settle([&] { return panel->filteredObjects().objectCount() == 1; }));
    auto& table = panel->resultTableView();
    table.layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<CVXPopSearchViewCell>(
        table.cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    ASSERT_NE(cell, nullptr);
    const auto& text = cell->titleLabel().attributedText();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->string(), "evad captain");
    ASSERT_EQ(text->runs().size(), 1u);
    EXPECT_EQ(text->runs()[0].range, (platform::graphics::TextRange{5, 7}));
}

TEST_F(PopSearch, ChoosingARowTellsTheDelegateAndTheWindowNoticeCloses) {
    harness.type("deck");
    harness.advance(0.51);
    ASSERT_TRUE(settle([&] { return panel->filteredObjects().objectCount() == 1; }));
    harness.selectRow(panel->resultTableView(), IndexPath::forRow(0, 0));
    EXPECT_EQ(chosen->titles, std::vector<std::string>{"Deck Five"});
    EXPECT_EQ(panel->window(), nullptr);

    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    center.post("note.hide.maskviews");  // hidden: nothing happens
    harness.advance(0.1);
    panel->show();
    EXPECT_EQ(panel->searchTextField().text(), "");
    ASSERT_NE(panel->window(), nullptr);
    center.post("note.hide.maskviews");
    ASSERT_TRUE(settle([&] { return panel->window() == nullptr; }));
}

TEST_F(PopSearch, NoSectionsLeavesTheTableEmpty) {
    source->sections.clear();
    harness.type("a");
    harness.advance(0.51);
    ASSERT_TRUE(settle([&] { return source->askedSoFar().empty(); }));
    harness.advance(0.2);
    EXPECT_EQ(panel->resultTableView().numberOfSections(), 0);
}

}  // namespace
