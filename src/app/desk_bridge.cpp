// The executable's side of the desk module (see desk_module.h): the log-in call and the main
// window, taken from the module, which is loaded on the first call of either.
#include <QCoreApplication>
#include <QLibrary>
#include <QString>

#include "app/desk_module.h"
#include "ui/shell/app_shell.h"

namespace {

// The module beside the executable (the installed layout), else where this build put it.
const desk::Entry* desk_entry(QString* error) {
    static const desk::Entry* entry = nullptr;
    static QString failure;
    if (entry || !failure.isEmpty()) {
        *error = failure;
        return entry;
    }
    QStringList folders = {QCoreApplication::applicationDirPath()};
#ifdef VELMARAN_DESK_MODULE_BUILD_DIR
    folders << QStringLiteral(VELMARAN_DESK_MODULE_BUILD_DIR);
#endif
    for (const QString& folder : folders) {
        // Never unloaded: the main window and its tabs live in it until the process ends.
        QLibrary module(folder + QStringLiteral("/" VELMARAN_DESK_MODULE_NAME));
        if (!module.load()) {
            failure = module.errorString();
            continue;
        }
        const auto get = reinterpret_cast<desk::EntryFunction>(module.resolve(desk::ENTRY_SYMBOL));
        entry = get ? get() : nullptr;
        failure = entry ? QString() : module.errorString();
        break;
    }
    *error = failure;
    return entry;
}

}  // namespace

namespace api {

ApiResult login(const QString& username, const QString& password) {
    QString error;
    if (const desk::Entry* entry = desk_entry(&error)) return entry->login(username, password);
    // An installation without its module: the clerk is told, the window stays as it was.
    ApiResult r = Json::object();
    r["status"] = "error";
    r["message"] = ("The desk module could not be loaded: " + error).toStdString();
    return r;
}

}  // namespace api

namespace shell {

std::unique_ptr<QWidget> open_main_window(int user_id) {
    QString error;
    const desk::Entry* entry = desk_entry(&error);
    // Reached only after a log-in, which loaded the module.
    return entry ? entry->open_main_window(user_id) : nullptr;
}

}  // namespace shell
