// The bottom action sheet: a dimmed cover of the whole screen with a board
// of rows sliding up from below; an optional grey title row, then one row
// per name. Choosing a row, or touching outside the board, slides it away.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKitNames.h"

class CVXCustomActionSheet;

class CVXCustomActionSheetDelegate {
public:
    virtual ~CVXCustomActionSheetDelegate() = default;
    // `index` is the chosen name's position among the names (0 for the first).
    virtual void customActionSheet(CVXCustomActionSheet& sheet, long index) = 0;
};

class CVXCustomActionSheet : public UIView {
public:
    static constexpr double kRowPitch = 50;
    static constexpr double kRowHeight = 48;
    static constexpr double kDuration = 0.25;

    static std::shared_ptr<CVXCustomActionSheet> create(
        std::weak_ptr<CVXCustomActionSheetDelegate> delegate,
        const std::optional<std::string>& title, const std::vector<std::string>& buttonNames);
    CVXCustomActionSheet(std::weak_ptr<CVXCustomActionSheetDelegate> delegate,
                         const std::optional<std::string>& title,
                         const std::vector<std::string>& buttonNames);
    ~CVXCustomActionSheet() override;

    void showCustomActionSheet();
    void hideCustomActionSheet();

    void setDelegate(std::weak_ptr<CVXCustomActionSheetDelegate> d) { delegate_ = std::move(d); }
    const std::vector<std::string>& nameArray() const { return nameArray_; }
    const std::optional<std::string>& titleName() const { return titleName_; }
    const std::shared_ptr<UIView>& boardView() const { return boardView_; }

    void touchesBegan(const platform::uikit::TouchSet& touches,
                      const platform::uikit::Event& event) override;

private:
    void p_build();
    void buttonTouchedAction(UIButton& button);

    std::vector<std::string> nameArray_;
    std::optional<std::string> titleName_;
    CGRect screenRect_;
    std::shared_ptr<UIView> boardView_;
    std::weak_ptr<CVXCustomActionSheetDelegate> delegate_;
    platform::foundation::ObserverSet observers_;
    bool built_ = false;
};
