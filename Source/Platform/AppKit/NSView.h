#pragma once

// Our stand-in for a view as the GL layer sees it: its frame in its window, its window's frame on
// the screen, and the X11 window it draws into. The game's GL view fills it.

struct NSRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

class NSView {
public:
    NSRect frame;
    NSRect windowFrame;
    bool hasWindow = false;
    unsigned long nativeWindow = 0;  // 0: none
};
