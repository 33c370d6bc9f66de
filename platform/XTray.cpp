/*
 * Each XTrayPresent call asks the X server afresh who owns the tray selection, so a tray that
 * starts or ends later is noticed, while the connection and atom come from TheDisplay, which sets
 * them up at its first call only.
 */
#include "platform/XTray.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {
namespace {

struct Display {
  xcb_connection_t* connection = nullptr;
  xcb_atom_t selection = XCB_ATOM_NONE;
  ~Display() {
    if (connection != nullptr) xcb_disconnect(connection);
  }
};

// The display's connection and the selection's atom, made once; nullptr when there is no X
// display to talk to.
Display* TheDisplay() {
  static std::unique_ptr<Display> display;
  if (display) return display->connection != nullptr ? display.get() : nullptr;
  // Stored before anything can fail: after a failed first try the object stays with a null
  // connection, and later calls return nullptr without trying again.
  display = std::make_unique<Display>();
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return nullptr;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(name, &screen);
  // xcb_connect never returns null, and even a failed connection has to be disconnected to free
  // it.
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return nullptr;
  }
  const char atomName[] = "_NET_SYSTEM_TRAY_S0";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(atomName), atomName), nullptr);
  if (atom == nullptr) {
    xcb_disconnect(c);
    return nullptr;
  }
  display->selection = atom->atom;
  std::free(atom);
  display->connection = c;
  return display.get();
}

}  // namespace

bool XTrayPresent() {
  Display* display = TheDisplay();
  if (display == nullptr) return false;
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
      display->connection, xcb_get_selection_owner(display->connection, display->selection),
      nullptr);
  if (owner == nullptr) return false;
  const bool present = owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return present;
}

}  // namespace platform
