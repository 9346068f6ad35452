// The contact screens' look: the shell's pushed-table look.
#pragma once

#include "ui/shell/CVXBarsTableLayout.h"

inline void CVXSetUpContactTable(UITableView& table) {
    CVXSetUpBarsTable(table);
}
