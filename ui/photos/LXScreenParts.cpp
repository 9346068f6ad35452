/*
 * Applies one mark tap to the manager's selection, checking the limit only when a photo is to be
 * added.
 */
#include "ui/photos/LXScreenParts.h"

#include "platform/foundation/Bundle.h"
#include "ui/shell/CVXScreenHelpers.h"

bool LXToggleMark(platform::uikit::ViewController& screen, LXAssetsManager& manager,
                  const LXAsset& asset, bool shownSelected) {
    if (shownSelected) {
        manager.deselectAsset(asset);
        return true;
    }
    // At the limit a further photo is refused: with 9 of 9 selected, 9 >= 9 shows the alert.
    if (manager.selectedCount() >= manager.sendPhotosMax()) {
        c_showAlertWithMessage(screen,
                               platform::foundation::localizedString("STR_PHOTO_SEND_NUMBER_TIPS"));
        return false;
    }
    manager.selectAsset(asset);
    return true;
}
