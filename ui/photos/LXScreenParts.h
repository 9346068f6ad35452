// Small pieces the picker's screens share: a button that calls one of its
// screen's member functions (holding the screen weakly), and the mark tap
// under the selection limit. Main queue only.
#pragma once

#include <memory>

#include "platform/uikit/Button.h"
#include "platform/uikit/ViewController.h"
#include "ui/photos/LXAssetsModel.h"

template <class Owner>
std::shared_ptr<platform::uikit::Button> LXButtonCalling(const std::weak_ptr<Owner>& owner,
                                                         const platform::graphics::Rect& frame,
                                                         void (Owner::*action)()) {
    auto button = std::make_shared<platform::uikit::Button>(frame);
    button->addHandler(
        [owner, action](platform::uikit::Control&, uint32_t) {
            if (auto self = owner.lock()) {
                ((*self).*action)();
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    return button;
}

// A tap on the mark of a photo shown as selected or not: it deselects, or
// selects when the selection is under the manager's limit, or shows the
// limit's alert on `screen` and changes nothing. Whether it changed anything.
bool LXToggleMark(platform::uikit::ViewController& screen, LXAssetsManager& manager,
                  const LXAsset& asset, bool shownSelected);
