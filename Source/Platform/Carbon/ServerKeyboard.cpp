/*
 * Reads the X server's keyboard setup over a connection of its own and notices when it is
 * replaced. Open finds the root window, asks for its property events and stores the current names
 * as a baseline; WaitForChange compares later names with that baseline and moves it forward.
 * Sources builds a fresh snapshot on each call, so a caller calls it again after a change.
 */
#include "Platform/Carbon/ServerKeyboard.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Vexmoor::Platform::Carbon {

struct ServerKeyboard::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t rulesNames = 0;
};

std::unique_ptr<ServerKeyboard> ServerKeyboard::Open(const char* display) {
    std::unique_ptr<ServerKeyboard> keyboard(new ServerKeyboard);
    keyboard->x_ = new Connection;
    Connection& x = *keyboard->x_;
    int screenNumber = 0;
    x.connection = xcb_connect(display, &screenNumber);
    // xcb_connect reports failure through an error state on a non-null connection, which still has
    // to be disconnected. The early returns leave that to the destructor.
    if (!x.connection || xcb_connection_has_error(x.connection)) return nullptr;
    if (!xkb_x11_setup_xkb_extension(x.connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                     nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.connection));
    // The iterator starts at screen 0, so screen 1 takes one step. Running out of screens ends the
    // walk, and Open then fails.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return nullptr;
    x.root = screens.data->root;
    const char atomName[] = "_XKB_RULES_NAMES";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        x.connection, xcb_intern_atom(x.connection, 0, uint16_t(std::strlen(atomName)), atomName), nullptr);
    if (!atom) return nullptr;
    x.rulesNames = atom->atom;
    std::free(atom);
    // The server rewrites its rules names whenever another keymap is put in place.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x.connection, x.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x.connection);
    // Read after the events were asked for, so a change that falls between the two steps still
    // leaves an event to find.
    keyboard->names_ = keyboard->Names();
    return keyboard;
}

ServerKeyboard::~ServerKeyboard() {
    if (x_ && x_->connection) xcb_disconnect(x_->connection);
    delete x_;
}

// Leaves the outputs untouched when it fails. The length of 1024 counts four-byte units, so at
// most 4096 bytes are read.
bool ServerKeyboard::ReadNames(std::string* model, std::string* layouts, std::string* variants) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x_->connection,
        xcb_get_property(x_->connection, 0, x_->root, x_->rulesNames, XCB_ATOM_STRING, 0, 1024), nullptr);
    if (!reply) return false;
    const char* value = static_cast<const char*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply);
    // rules, model, layouts, variants, options: zero-terminated one after the other.
    std::vector<std::string> fields;
    std::string field;
    // Empty fields are kept because a field is known by its position: "evdev", "pc105", "us,fr",
    // ",dvorak" and "" give the model at 1, the layouts at 2 and the variants at 3.
    for (int i = 0; i < length; ++i) {
        if (value[i] == 0) {
            fields.push_back(field);
            field.clear();
        } else {
            field.push_back(value[i]);
        }
    }
    // A last field without its terminating zero still counts.
    if (!field.empty()) fields.push_back(field);
    std::free(reply);
    if (fields.size() < 3) return false;
    *model = fields[1];
    *layouts = fields[2];
    *variants = fields.size() > 3 ? fields[3] : std::string();
    return true;
}

std::string ServerKeyboard::Names() {
    std::string model, layouts, variants;
    if (!ReadNames(&model, &layouts, &variants)) return std::string();
    return model + "/" + layouts + "/" + variants;
}

std::unique_ptr<KeyboardSources> ServerKeyboard::Sources() {
    std::string model, layouts, variants;
    if (!ReadNames(&model, &layouts, &variants)) return nullptr;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return nullptr;
    // The device id is -1 when the server gives none, and then no keymap is asked for.
    const int32_t device = xkb_x11_get_core_keyboard_device_id(x_->connection);
    xkb_keymap* keymap = device < 0 ? nullptr
                                    : xkb_x11_keymap_new_from_device(context, x_->connection, device,
                                                                     XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    // The context and keymap pass to the new object here; until this call they have to be released
    // in this function.
    return KeyboardSources::FromKeymap(context, keymap, model.c_str(), layouts.c_str(), variants.c_str());
}

// The deadline is fixed once, so unrelated events do not lengthen the wait. A time of 0 still
// handles the events that have already arrived.
bool ServerKeyboard::WaitForChange(int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // The queue is emptied before poll, since xcb may already have read events from the
        // socket, and poll would not report those.
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_->connection)) {
            // The top bit of the type marks an event sent by another client and is masked off.
            const bool names = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                               reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == x_->rulesNames;
            std::free(event);
            if (!names) continue;
            const std::string now = Names();
            // Rewriting the property with the same names also raises an event, but is no change.
            if (now != names_) {
                names_ = now;
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A broken connection ends the wait here; otherwise poll would return at once, again and
        // again.
        if (left.count() <= 0 || xcb_connection_has_error(x_->connection)) return false;
        pollfd fd{xcb_get_file_descriptor(x_->connection), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
}

}  // namespace Vexmoor::Platform::Carbon
