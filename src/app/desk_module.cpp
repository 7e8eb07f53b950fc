// The desk module's entry (see desk_module.h): the library's own log-in call and main window.
#include "app/desk_module.h"

#include <QtGlobal>

#include "core/log.h"
#include "database/db.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/main_window.h"

extern "C" Q_DECL_EXPORT const desk::Entry* velmaran_desk_entry() {
    static const desk::Entry entry = [] {
        // The process log, for the robots and the clients: the log-in stage writes none, so
        // it is first opened here.
        logging::configure();
        db::init_db_at_startup();
        return desk::Entry{&api::login, &shell::open_main_window};
    }();
    return &entry;
}
