// The contact screens' look: the shell's pushed-table look, and their main
// button.
#pragma once

#include "ui/shell/CVXBarsTableLayout.h"

inline void CVXSetUpContactTable(UITableView& table) {
    CVXSetUpBarsTable(table);
}

// The contact screens' main button: round ends over the stretched picture.
inline void CVXSetUpRoundButton(UIButton& button) {
    button.layer().setCornerRadius(button.frame().size.height / 2);
    button.layer().setMasksToBounds(true);
    if (auto image = UIImage::named("frienddetail_button1")) {
        button.setBackgroundImage(image->stretchableWithLeftCapWidth(22, 22),
                                  platform::uikit::ControlStateNormal);
    }
}
