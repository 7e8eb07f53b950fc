#include "iconifying_wm.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace browser_test {

namespace {

constexpr uint32_t kIconicState = 3;
constexpr uint32_t kNormalState = 1;
constexpr uint32_t kRemove = 0, kAdd = 1, kToggle = 2;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

}  // namespace

struct IconifyingWindowManager::Atoms {
    xcb_atom_t change_state, wm_state, net_wm_state, hidden, active_window, supported, check;
};

IconifyingWindowManager::IconifyingWindowManager() {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    atoms_ = new Atoms{intern(c, "WM_CHANGE_STATE"), intern(c, "WM_STATE"), intern(c, "_NET_WM_STATE"),
                       intern(c, "_NET_WM_STATE_HIDDEN"), intern(c, "_NET_ACTIVE_WINDOW"),
                       intern(c, "_NET_SUPPORTED"), intern(c, "_NET_SUPPORTING_WM_CHECK")};
    // Says what it supports as a desktop's window manager does, so that a client asks it to
    // bring a window to the front (_NET_ACTIVE_WINDOW) instead of raising the window itself.
    const xcb_window_t check = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, check, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    for (xcb_window_t w : {xcb_window_t(root_), check})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atoms_->check, XCB_ATOM_WINDOW, 32, 1, &check);
    const xcb_atom_t supported[] = {atoms_->net_wm_state, atoms_->hidden, atoms_->active_window};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root_, atoms_->supported, XCB_ATOM_ATOM, 32, 3, supported);
    // Clients send their requests to the root window for "substructure" listeners: listening is
    // enough, without taking over the mapping of windows as a full window manager would.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    if (::pipe(stop_pipe_) != 0) {
        xcb_disconnect(c);
        delete atoms_;
        atoms_ = nullptr;
        return;
    }
    connection_ = c;
    thread_ = std::thread([this] { run(); });
}

IconifyingWindowManager::~IconifyingWindowManager() {
    if (!connection_) return;
    const char byte = 1;
    if (::write(stop_pipe_[1], &byte, 1) != 1) {
    }
    thread_.join();
    xcb_disconnect(connection_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    delete atoms_;
}

void IconifyingWindowManager::run() {
    xcb_connection_t* c = connection_;
    auto states = [&](xcb_window_t w) {
        std::vector<xcb_atom_t> out;
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, atoms_->net_wm_state, XCB_ATOM_ATOM, 0, 64), nullptr);
        if (r && r->format == 32) {
            const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    };
    auto set_states = [&](xcb_window_t w, const std::vector<xcb_atom_t>& list) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atoms_->net_wm_state, XCB_ATOM_ATOM, 32,
                            uint32_t(list.size()), list.data());
    };
    auto set_wm_state = [&](xcb_window_t w, uint32_t state) {
        const uint32_t value[2] = {state, XCB_WINDOW_NONE};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atoms_->wm_state, atoms_->wm_state, 32, 2, value);
    };
    // Each change is counted before any of it reaches the server (the property read below
    // sends what was queued before it): a test that sees the window change finds it counted.
    auto hide = [&](xcb_window_t w) {
        ++hidden_;
        std::vector<xcb_atom_t> list = states(w);
        if (std::find(list.begin(), list.end(), atoms_->hidden) == list.end()) list.push_back(atoms_->hidden);
        set_states(w, list);
        set_wm_state(w, kIconicState);
        xcb_unmap_window(c, w);
    };
    auto show = [&](xcb_window_t w) {
        ++shown_;
        std::vector<xcb_atom_t> list = states(w);
        std::erase(list, atoms_->hidden);
        set_states(w, list);
        set_wm_state(w, kNormalState);
        xcb_map_window(c, w);
    };
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                const uint32_t* d = m->data.data32;
                if (m->type == atoms_->change_state && d[0] == kIconicState) {
                    hide(m->window);
                } else if (m->type == atoms_->active_window) {
                    // Brought to the front: a minimised window is shown again.
                    ++activations_;
                    const std::vector<xcb_atom_t> list = states(m->window);
                    if (std::find(list.begin(), list.end(), atoms_->hidden) != list.end()) show(m->window);
                } else if (m->type == atoms_->net_wm_state) {
                    // Only the hidden state is ours to change; the others are kept as asked.
                    std::vector<xcb_atom_t> list = states(m->window);
                    bool was_hidden = std::find(list.begin(), list.end(), atoms_->hidden) != list.end();
                    for (xcb_atom_t a : {xcb_atom_t(d[1]), xcb_atom_t(d[2])}) {
                        if (a == XCB_ATOM_NONE) continue;
                        const bool has = std::find(list.begin(), list.end(), a) != list.end();
                        const bool want = d[0] == kAdd || (d[0] == kToggle && !has);
                        if (d[0] != kRemove && d[0] != kAdd && d[0] != kToggle) continue;
                        if (want && !has) list.push_back(a);
                        if (!want && has) std::erase(list, a);
                    }
                    const bool now_hidden = std::find(list.begin(), list.end(), atoms_->hidden) != list.end();
                    set_states(m->window, list);
                    if (was_hidden && !now_hidden) show(m->window);
                    if (!was_hidden && now_hidden) hide(m->window);
                }
                xcb_flush(c);
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c)) return;
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
    }
}

}  // namespace browser_test
