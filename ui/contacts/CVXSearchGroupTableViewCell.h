// Two plain rows of the group storyboard beside the public-group list: a
// round avatar with a name, and the same with a telephone line under the
// name. They show what their outlets are given and keep no logic of their
// own; the list itself draws its groups with the grid cell. Main queue only.
#pragma once

#include <any>
#include <memory>
#include <string>

#include "platform/uikit/IndexPath.h"
#include "platform/uikit/UIKitNames.h"

class CVXSearchGroupTableViewCellOne : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CVXSearchGroupTableViewCellOne";
    static constexpr double kRowHeight = 60;

    CVXSearchGroupTableViewCellOne(platform::uikit::TableViewCellStyle style, std::string reuseId);

    // Rounds the avatar with its light rim, as loading from the scene does.
    void awakeFromNib() override;
    // Nothing: the outlets are filled by whoever shows the row.
    void configureForObject(const std::any& object, const platform::uikit::IndexPath& indexPath);

    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UILabel> titleLabel;
};

class CVXSearchGroupTableViewCellTwo : public CVXSearchGroupTableViewCellOne {
public:
    static constexpr const char* kReuseIdentifier = "CVXSearchGroupTableViewCellTwo";

    CVXSearchGroupTableViewCellTwo(platform::uikit::TableViewCellStyle style, std::string reuseId);

    std::shared_ptr<UILabel> phoneLabel;
};
