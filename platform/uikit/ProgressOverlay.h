// The progress overlay: a box over a view with a spinner, a ring or bar that
// fills with progress, or text only; a label and a details label; an optional
// dimmed background. It can show while a block runs on a global queue and
// hide, then call its completion, on the main queue. Main queue only (the
// work block excepted); the view it is added to owns it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/View.h"

namespace platform::uikit {

enum class ProgressOverlayMode {
    Indeterminate = 0,
    Determinate = 1,
    DeterminateHorizontalBar = 2,
    AnnularDeterminate = 3,
    CustomView = 4,
    Text = 5
};

class ProgressOverlay : public View {
public:
    using Block = std::function<void()>;
    // An overlay covering `view`, not yet added to it.
    static std::shared_ptr<ProgressOverlay> overlayForView(View& view);
    // A new overlay added to `view` and shown.
    static std::shared_ptr<ProgressOverlay> showHUDAddedTo(View& view, bool animated);
    // Hides the topmost overlay of `view`; false when it has none.
    static bool hideHUDForView(View& view, bool animated);
    static ProgressOverlay* HUDForView(const View& view);

    explicit ProgressOverlay(const Rect& frame);

    ProgressOverlayMode mode() const { return mode_; }
    void setMode(ProgressOverlayMode m);
    const std::string& labelText() const { return label_; }
    void setLabelText(std::string t);
    const std::string& detailsLabelText() const { return details_; }
    void setDetailsLabelText(std::string t);
    float progress() const { return progress_; }
    void setProgress(float p);
    bool dimBackground() const { return dim_; }
    void setDimBackground(bool d);
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }
    void setCustomView(View::Ptr v);
    // Runs on the main queue once the overlay has hidden.
    void setCompletionBlock(Block b) { completion_ = std::move(b); }

    bool isShowing() const { return showing_; }
    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    // Shows, runs `work` on a global queue, then hides and runs `completion`
    // on the main queue.
    void showWhileExecuting(Block work, Block completion, bool animated);

    void draw(graphics::Context& context, const Rect& rect) override;
    void layoutSubviews() override;

private:
    void done();
    ProgressOverlayMode mode_ = ProgressOverlayMode::Indeterminate;
    std::string label_, details_;
    float progress_ = 0;
    bool dim_ = false;
    bool removeOnHide_ = false;
    bool showing_ = false;
    uint64_t generation_ = 0;
    Block completion_;
    View::Ptr custom_;
    std::shared_ptr<View> labels_;
};

}  // namespace platform::uikit
