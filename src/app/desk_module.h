#pragma once
// The seam between the desk application's executable and its desk module.
//
// The executable holds the log-in stage alone: the log-in window, the look (fonts, style,
// translation) and the message boxes. Everything past the log-in (the log-in call itself, the
// local store, the main window with its tabs, robots and reports, and with them Qt Network, Qt
// PrintSupport and SQLite) is in the desk module, which the executable loads when the clerk
// first logs in; until then the process has not loaded those libraries at all, which is most
// of what a bare Qt program does not pay before its first window. Tests and velmaran-robot link the
// whole library and never see this seam.
//
// Both sides are built by one build from one library, so the entry hands over C++ calls as
// they are declared in the library's headers.

#include <memory>

#include "services/api_client.h"

class QWidget;

namespace desk {

struct Entry {
    api::ApiResult (*login)(const QString& username, const QString& password);
    std::unique_ptr<QWidget> (*open_main_window)(int user_id);
};

// The one symbol the module exports: returns its entry, set up for use (the process log opened,
// the local store created or upgraded).
inline constexpr const char* ENTRY_SYMBOL = "velmaran_desk_entry";
using EntryFunction = const Entry* (*)();

}  // namespace desk
