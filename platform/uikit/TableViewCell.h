// One row of a table view: a content view holding the standard text, detail
// and image views (made on first use, placed by the cell's style), an
// accessory, selection and highlight states, and the delete button a swipe
// shows. A table reuses cells: prepareForReuse runs before a kept cell is
// handed out again. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/View.h"

namespace platform::uikit {

class Label;
class ImageView;
class Button;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellAccessoryType {
    None,
    DisclosureIndicator,
    DetailDisclosureButton,
    Checkmark,
    DetailButton
};
enum class TableViewCellEditingStyle { None, Delete, Insert };

class TableViewCell : public View {
public:
    TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                  std::string reuseIdentifier = {});
    ~TableViewCell() override;

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle style() const { return style_; }
    View& contentView() const { return *contentView_; }
    Label& textLabel();
    // Null for the default style, which has no detail.
    Label* detailTextLabel();
    ImageView& imageView();

    TableViewCellAccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(TableViewCellAccessoryType a);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackground_; }
    void setSelectedBackgroundView(std::shared_ptr<View> v);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);

    // The delete button shown after a swipe, with the table's title for it.
    bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }
    Button* deleteConfirmationButton() const { return deleteButton_.get(); }

    // Clears what a row set that the next row may not; subclasses call up.
    virtual void prepareForReuse();
    void layoutSubviews() override;

    // Used by the table view.
    void showDeleteConfirmation(const std::string& title, std::function<void()> onDelete);
    void hideDeleteConfirmation();
    // The line under the row; none for no line.
    void setSeparatorLine(std::optional<Color> color, double leftInset);
    void draw(graphics::Context& context, const Rect& rect) override;

private:
    void setSelectedLook();

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessory_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<View> standardAccessory_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackground_;
    std::shared_ptr<Button> deleteButton_;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    std::optional<Color> separatorColor_;
    double separatorInset_ = 0;
};

}  // namespace platform::uikit
