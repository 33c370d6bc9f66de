// The X tray (the XEmbed system tray of panels such as trayer or xfce4-panel): whether one runs
// on the X display now. It is the owner of the selection _NET_SYSTEM_TRAY_S0 of the display in
// DISPLAY, asked over a connection of this module's own, made at the first question and kept.
//
// Thread contract: one thread (the user-interface thread) asks; nothing else is kept.
#pragma once

namespace platform {

// True when a tray owns the display's tray selection. False without an X display.
bool XTrayPresent();

}  // namespace platform
