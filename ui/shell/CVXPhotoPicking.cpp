/*
 * Keeps the process's one set of photo pickers, in a static shared by installer and readers.
 */
#include "ui/shell/CVXPhotoPicking.h"

namespace {
CVXPhotoPickers& installed() {
    static CVXPhotoPickers pickers;
    return pickers;
}
}  // namespace

// Replaces both pickers at once; a reference got earlier then shows the new ones.
void CVXInstallPhotoPickers(CVXPhotoPickers pickers) {
    installed() = std::move(pickers);
}

const CVXPhotoPickers& CVXInstalledPhotoPickers() {
    return installed();
}
