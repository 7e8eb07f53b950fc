// Input as a person gives it: the mouse, the keyboard, filling, choosing from a list.
#include <algorithm>
#include <map>
#include <optional>

#include "browser/browser.h"
#include "browser/page_detail.h"

namespace browser {

namespace {

// A key of the US keyboard, as Chrome expects it in key events.
struct KeyDef {
    std::string key;
    std::string code;
    int key_code;
    std::string text;  // what the key types without modifiers; empty for control keys
};

std::optional<KeyDef> key_definition(const QString& name) {
    static const std::map<std::string, KeyDef> named = {
        {"Backspace", {"Backspace", "Backspace", 8, ""}},
        {"Tab", {"Tab", "Tab", 9, ""}},
        {"Enter", {"Enter", "Enter", 13, "\r"}},
        {"Escape", {"Escape", "Escape", 27, ""}},
        {"Delete", {"Delete", "Delete", 46, ""}},
        {"Home", {"Home", "Home", 36, ""}},
        {"End", {"End", "End", 35, ""}},
        {"PageUp", {"PageUp", "PageUp", 33, ""}},
        {"PageDown", {"PageDown", "PageDown", 34, ""}},
        {"ArrowLeft", {"ArrowLeft", "ArrowLeft", 37, ""}},
        {"ArrowUp", {"ArrowUp", "ArrowUp", 38, ""}},
        {"ArrowRight", {"ArrowRight", "ArrowRight", 39, ""}},
        {"ArrowDown", {"ArrowDown", "ArrowDown", 40, ""}},
        {"Shift", {"Shift", "ShiftLeft", 16, ""}},
        {"Control", {"Control", "ControlLeft", 17, ""}},
        {"Alt", {"Alt", "AltLeft", 18, ""}},
        {"Meta", {"Meta", "MetaLeft", 91, ""}},
        {"Space", {" ", "Space", 32, " "}},
        {" ", {" ", "Space", 32, " "}},
    };
    const std::string n = name.toStdString();
    auto it = named.find(n);
    if (it != named.end()) return it->second;
    if (name.size() != 1) return std::nullopt;
    const QChar c = name[0];
    const char ch = c.toLatin1();
    if (c.unicode() > 127) return std::nullopt;
    if (ch >= 'a' && ch <= 'z') return KeyDef{n, std::string("Key") + char(ch - 32), ch - 32, n};
    if (ch >= 'A' && ch <= 'Z') return KeyDef{n, std::string("Key") + ch, ch, n};
    if (ch >= '0' && ch <= '9') return KeyDef{n, std::string("Digit") + ch, ch, n};
    static const std::map<char, std::pair<std::string, int>> punct = {
        {'-', {"Minus", 189}},       {'_', {"Minus", 189}},        {'=', {"Equal", 187}},
        {'+', {"Equal", 187}},       {',', {"Comma", 188}},        {'<', {"Comma", 188}},
        {'.', {"Period", 190}},      {'>', {"Period", 190}},       {'/', {"Slash", 191}},
        {'?', {"Slash", 191}},       {';', {"Semicolon", 186}},    {':', {"Semicolon", 186}},
        {'\'', {"Quote", 222}},      {'"', {"Quote", 222}},        {'[', {"BracketLeft", 219}},
        {'{', {"BracketLeft", 219}}, {']', {"BracketRight", 221}}, {'}', {"BracketRight", 221}},
        {'\\', {"Backslash", 220}},  {'|', {"Backslash", 220}},    {'`', {"Backquote", 192}},
        {'~', {"Backquote", 192}},   {'!', {"Digit1", 49}},        {'@', {"Digit2", 50}},
        {'#', {"Digit3", 51}},       {'$', {"Digit4", 52}},        {'%', {"Digit5", 53}},
        {'^', {"Digit6", 54}},       {'&', {"Digit7", 55}},        {'*', {"Digit8", 56}},
        {'(', {"Digit9", 57}},       {')', {"Digit0", 48}},
    };
    auto p = punct.find(ch);
    if (p != punct.end()) return KeyDef{n, p->second.first, p->second.second, n};
    if (ch == '\n' || ch == '\r') return named.at("Enter");
    if (ch == '\t') return named.at("Tab");
    return std::nullopt;
}

int modifier_bit(const QString& name) {
    if (name == "Alt") return 1;
    if (name == "Control") return 2;
    if (name == "Meta") return 4;
    if (name == "Shift") return 8;
    return 0;
}

}  // namespace

void Page::fill(const QString& selector, const QString& value, int timeout_ms) {
    const std::string what = "filling " + selector.toStdString();
    QDeadlineTimer deadline(limit(timeout_ms));
    const Json r =
        helper_wait("fill", Json::array({selector.toStdString(), value.toStdString()}), timeout_ms, what);
    if (r != "insert") return;  // set directly (a list, a date)
    // The field has the focus and its whole text selected: the text replaces it as a paste
    // would, and an empty text deletes it as the Delete key does.
    if (value.isEmpty()) {
        keyboard_press("Delete");
        return;
    }
    Json p = Json::object();
    p["text"] = value.toStdString();
    call("Input.insertText", p, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
}

void Page::scroll_into_view(const QString& selector, int timeout_ms) {
    helper_wait("scrollIntoView", Json::array({selector.toStdString()}), timeout_ms,
                "scrolling " + selector.toStdString() + " into view");
}

QStringList Page::select_option(const QString& selector, const QString& value, int timeout_ms) {
    Json r =
        helper_wait("selectOption", Json::array({selector.toStdString(), value.toStdString()}), timeout_ms,
                    "selecting \"" + value.toStdString() + "\" in " + selector.toStdString());
    QStringList out;
    if (r.is_array())
        for (const auto& v : r) out << QString::fromStdString(v.get<std::string>());
    return out;
}

void Page::wait_ids(const std::vector<int>& ids, const std::string& what) {
    QDeadlineTimer deadline(default_timeout_);
    try {
        for (size_t i = 0; i < ids.size(); ++i) {
            try {
                conn().wait_reply(ids[i], deadline, what);
            } catch (...) {
                for (size_t j = i + 1; j < ids.size(); ++j) conn().forget(ids[j]);
                throw;
            }
        }
    } catch (const TargetClosedError&) {
        ensure_open();
        throw;
    }
}

void Page::mouse_click(double x, double y, int click_count) {
    const Json hidden = evaluate_retrying("document.visibilityState === 'hidden'",
                                          QDeadlineTimer(default_timeout_), "clicking", true);
    press_at(x, y, click_count, hidden.is_boolean() && hidden.get<bool>());
}

void Page::press_at(double x, double y, int click_count, bool window_hidden) {
    ready();
    if (window_hidden) {
        // Chrome brings the window of a pointer press to the front: a person who minimised the
        // robot's window gets the click made inside the page instead.
        ++nav_events_;
        const QDeadlineTimer deadline(default_timeout_);
        const std::string expression =
            detail::helper_call("clickAt", Json::array({x, y, click_count, modifiers_}));
        // Once: a click that took the page elsewhere is done, and is not made again there.
        const auto r =
            evaluate_unless_replaced(expression, deadline, "clicking", utility_world(deadline, "clicking"));
        if (!r) return;
        if (r->is_object() && r->contains("error")) throw DriverError(r->value("error", "") + " (clicking)");
        return;
    }
    auto event = [&](const char* type, int buttons, int count) {
        Json p = Json::object();
        p["type"] = type;
        p["x"] = x;
        p["y"] = y;
        p["modifiers"] = modifiers_;
        if (std::string(type) != "mouseMoved") {
            p["button"] = "left";
            p["clickCount"] = count;
        }
        p["buttons"] = buttons;
        return conn().send("Input.dispatchMouseEvent", p, session_id_);
    };
    std::vector<int> ids;
    ++nav_events_;  // a click may navigate: the next load-state wait asks the page first
    ids.push_back(event("mouseMoved", 0, 0));
    for (int n = 1; n <= click_count; ++n) {
        ids.push_back(event("mousePressed", 1, n));
        ids.push_back(event("mouseReleased", 0, n));
    }
    wait_ids(ids, "clicking");
}

void Page::click(const QString& selector, const ClickOptions& options) {
    Json point = helper_wait("actionPoint", Json::array({selector.toStdString(), options.force}),
                             options.timeout_ms, "clicking " + selector.toStdString());
    press_at(point.value("x", 0.0), point.value("y", 0.0), std::max(1, options.click_count),
             point.value("hidden", false));
}

void Page::check(const QString& selector, bool force, int timeout_ms) {
    QDeadlineTimer deadline(limit(timeout_ms));
    if (is_checked(selector, static_cast<int>(deadline.remainingTime()))) return;
    ClickOptions o;
    o.force = force;
    o.timeout_ms = static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
    click(selector, o);
    if (!is_checked(selector, static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
        throw DriverError("Clicking the checkbox did not change its state: " + selector.toStdString());
}

void Page::send_char(const QString& ch, std::vector<int>& ids) {
    auto def = key_definition(ch);
    Json down = Json::object();
    down["type"] = "keyDown";
    down["modifiers"] = modifiers_;
    if (def) {
        down["key"] = def->key;
        down["code"] = def->code;
        down["windowsVirtualKeyCode"] = def->key_code;
        down["nativeVirtualKeyCode"] = def->key_code;
        const std::string text = def->text.empty() ? ch.toStdString() : def->text;
        down["text"] = text;
        down["unmodifiedText"] = text;
    } else {
        // A character outside the US layout (Persian letters, digits of other scripts): the
        // key events carry the character itself, as an input method would deliver it.
        down["key"] = ch.toStdString();
        down["text"] = ch.toStdString();
        down["unmodifiedText"] = ch.toStdString();
    }
    Json up = down;
    up["type"] = "keyUp";
    up.erase("text");
    up.erase("unmodifiedText");
    ids.push_back(conn().send("Input.dispatchKeyEvent", down, session_id_));
    ids.push_back(conn().send("Input.dispatchKeyEvent", up, session_id_));
}

void Page::keyboard_type(const QString& text, int delay_ms) {
    ready();
    ++nav_events_;
    std::vector<int> ids;
    const auto ucs4 = text.toUcs4();
    for (size_t i = 0; i < static_cast<size_t>(ucs4.size()); ++i) {
        const char32_t cp = ucs4[i];
        const QString ch = QString::fromUcs4(&cp, 1);
        send_char(ch, ids);
        if (delay_ms > 0) {
            wait_ids(ids, "typing");
            ids.clear();
            if (i + 1 < static_cast<size_t>(ucs4.size())) wait_for_timeout(delay_ms);
        }
    }
    wait_ids(ids, "typing");
}

void Page::type(const QString& selector, const QString& text, int delay_ms, int timeout_ms) {
    helper_wait("focus", Json::array({selector.toStdString()}), timeout_ms,
                "focusing " + selector.toStdString());
    keyboard_type(text, delay_ms);
}

void Page::dispatch_key(const QString& key, bool down_only) {
    auto def = key_definition(key);
    if (!def) throw DriverError("Unknown key: \"" + key.toStdString() + "\"");
    Json down = Json::object();
    down["modifiers"] = modifiers_;
    down["key"] = def->key;
    down["code"] = def->code;
    down["windowsVirtualKeyCode"] = def->key_code;
    down["nativeVirtualKeyCode"] = def->key_code;
    const bool chord = (modifiers_ & (1 | 2 | 4)) != 0;
    std::string text = def->text;
    if ((modifiers_ & 8) && text.size() == 1 && text[0] >= 'a' && text[0] <= 'z')
        text = std::string(1, text[0] - 32);
    if (!text.empty() && !chord) {
        down["type"] = "keyDown";
        down["text"] = text;
        down["unmodifiedText"] = text;
    } else {
        down["type"] = "rawKeyDown";
    }
    // Editing shortcuts are carried out by the editor commands the key stands for.
    if ((modifiers_ & 2) && (def->code == "KeyA")) down["commands"] = Json::array({"selectAll"});
    std::vector<int> ids;
    ++nav_events_;  // Enter submits, Tab may post back
    ids.push_back(conn().send("Input.dispatchKeyEvent", down, session_id_));
    if (!down_only) {
        Json up = down;
        up["type"] = "keyUp";
        up.erase("text");
        up.erase("unmodifiedText");
        up.erase("commands");
        ids.push_back(conn().send("Input.dispatchKeyEvent", up, session_id_));
    }
    wait_ids(ids, "pressing " + key.toStdString());
}

void Page::keyboard_press(const QString& chord) {
    ready();
    QStringList parts;
    if (chord.endsWith("++")) {
        parts = chord.left(chord.size() - 2).split('+', Qt::SkipEmptyParts);
        parts << "+";
    } else {
        parts = chord.split('+', Qt::SkipEmptyParts);
    }
    if (parts.isEmpty()) throw DriverError("Unknown key: \"" + chord.toStdString() + "\"");
    const QString key = parts.takeLast();
    const int saved = modifiers_;
    try {
        for (const QString& m : parts) {
            if (!modifier_bit(m)) throw DriverError("Unknown modifier: \"" + m.toStdString() + "\"");
            dispatch_key(m, true);
            modifiers_ |= modifier_bit(m);
        }
        dispatch_key(key);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            modifiers_ &= ~modifier_bit(*it);
            auto def = key_definition(*it);
            Json up = Json::object();
            up["type"] = "keyUp";
            up["modifiers"] = modifiers_;
            up["key"] = def->key;
            up["code"] = def->code;
            up["windowsVirtualKeyCode"] = def->key_code;
            wait_ids({conn().send("Input.dispatchKeyEvent", up, session_id_)},
                     "releasing " + it->toStdString());
        }
    } catch (...) {
        modifiers_ = saved;
        throw;
    }
    modifiers_ = saved;
}

void Page::press(const QString& selector, const QString& key, int timeout_ms) {
    if (!selector.isEmpty())
        helper_wait("focus", Json::array({selector.toStdString()}), timeout_ms,
                    "focusing " + selector.toStdString());
    keyboard_press(key);
}

}  // namespace browser
