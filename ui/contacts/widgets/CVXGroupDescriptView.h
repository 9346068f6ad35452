// The header of a group's or a public account's page: avatar, name, a small
// coloured flag (the group's openness, or "官方号") and the description
// under them. It measures its own height from the description, so the page
// can give its first section header that height. Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/CVXFourCC.h"
#include "platform/uikit/UIKitNames.h"
#include "value/CVXValue.h"

// The two kinds this view shows (its own codes, not target kinds).
inline constexpr CVXFourCC kCVXDescriptStatusGroup = CVXMakeFourCC("grou");
inline constexpr CVXFourCC kCVXDescriptStatusPublic = CVXMakeFourCC("publ");

class CVXGroupDescriptView : public UIView {
public:
    static std::shared_ptr<CVXGroupDescriptView> create(const CGRect& frame);
    explicit CVXGroupDescriptView(const CGRect& frame);

    CVXFourCC status() const { return status_; }
    void setStatus(CVXFourCC s) { status_ = s; }

    // Fills the view from a group (status "grou") or a public account
    // ("publ"); any other object or status only colours the flag.
    void initViewData(const std::shared_ptr<CVXObject>& object);
    // Title and image always; the flag and the description are measured
    // again only when their texts change.
    void bindControlViewDataImage(std::shared_ptr<UIImage> image, const std::string& title,
                                  const std::string& flag, const std::string& content);
    // The description's bottom; also sizes the white backing view.
    float heights();
    static std::string p_openness(uint64_t openness);

    UIView& viewBackground() const { return *viewBackground_; }
    UIImageView& headImageView() const { return *headImageView_; }
    UILabel& titleLabel() const { return *titleLabel_; }
    UILabel& flagLabel() const { return *flagLabel_; }
    UILabel& contentLabel() const { return *contentLabel_; }

private:
    void p_initView();
    void p_initViewState();

    CVXFourCC status_ = 0;
    std::shared_ptr<UIView> viewBackground_;
    std::shared_ptr<UIImageView> headImageView_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UILabel> flagLabel_;
    std::shared_ptr<UILabel> contentLabel_;
};
