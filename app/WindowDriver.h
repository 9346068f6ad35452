// The desktop window, on the screen the application chooses at launch.
#pragma once

// 0 once the window has closed; 1 when there is no display to open it on.
int runWindow();
