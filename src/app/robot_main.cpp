// velmaran-robot: the portal robot without the desk's window, so that a registration can be
// run, scripted and diagnosed from a terminal.
//
//   velmaran-robot --user NAME SUBCOMMAND ARGS...
//   velmaran-robot --help
//
// The password of NAME is the first line of standard input (never an argument or the
// environment, where other users of the computer could read it). The log-in is the desk's
// own: the same backend client, session token and current user. Every result is one JSON
// object on one line of standard output, written as soon as it is known; standard output
// carries nothing else (the product's console diagnostics and the robot log's lines go to
// standard error). Settings and files are the application's: VELMARAN_API_URL,
// VELMARAN_PORTAL_URL, VELMARAN_CHROME; robot_log.log, screenshots/ and browser_state.json
// in the working directory. A registration whose ending leaves it open whether the car is on
// the portal (its answer unread after the final submit, the portal saying it has the car
// already, or the backend marking its last try so) adds "uncertain": true to its line; no other
// line has that key.
//
// Exit status: 0 when every run succeeded (or the reception was already registered), 1 when any
// did not (an uncertain reception refused included), 2 for a usage error, a refused log-in or a
// backend that failed to give its list (one line on standard error says why).
// `sheet` answers 1 for a reception the backend does not have and 2 when the backend cannot
// be asked.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include "core/json.h"
#include "core/log.h"
#include "reports/sheet_export.h"
#include "services/api_client.h"
#include "services/portal/free_customer_submission.h"
#include "services/portal/history_analyzer.h"
#include "services/portal/outcome.h"
#include "services/portal/reception_batch.h"
#include "services/portal/reception_submission.h"
#include "services/portal/robot_stop.h"
#include "ui/reception/sheet_printing.h"

namespace {

constexpr int EXIT_ALL_DONE = 0;
constexpr int EXIT_NOT_ALL_DONE = 1;
constexpr int EXIT_USAGE = 2;

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- the one output: JSON lines

FILE* g_json_out = stdout;

// Keeps standard output for the JSON lines alone: its descriptor is duplicated for them, and
// whatever else the process writes to standard output lands on standard error.
void reserve_stdout_for_json() {
    std::fflush(stdout);
#ifdef Q_OS_WIN
    const int fd = _dup(_fileno(stdout));
    if (fd >= 0) {
        g_json_out = _fdopen(fd, "w");
        _dup2(_fileno(stderr), _fileno(stdout));
    }
#else
    const int fd = ::dup(STDOUT_FILENO);
    if (fd >= 0) {
        g_json_out = ::fdopen(fd, "w");
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
#endif
    if (!g_json_out) g_json_out = stdout;
}

// One result: a JSON object on one line, flushed at once so that a reader of the pipe sees it
// when it is known.
void print_json_line(const Json& object) {
    const std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), g_json_out);
    std::fflush(g_json_out);
}

// ---- stopping on an interrupt

// The stop of the run in progress: an interrupt (Ctrl+C, a service manager's SIGTERM) ends
// its Chrome, which would otherwise outlive this process, and no further run starts.
portal::RobotStop& robot_stop() {
    static portal::RobotStop stop;
    return stop;
}

#ifdef Q_OS_WIN
BOOL WINAPI on_console_event(DWORD) {
    robot_stop().request_stop();
    return TRUE;
}
void stop_on_interrupt() { SetConsoleCtrlHandler(on_console_event, TRUE); }
#else
// The signals are blocked in every thread and taken by one watcher, where asking the stop
// (a lock and a call into the driver) is allowed.
void stop_on_interrupt() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal_number = 0;
        if (sigwait(&set, &signal_number) == 0) {
            // Said once the stop is in place: from this line on no further run starts.
            robot_stop().request_stop();
            std::fprintf(stderr, "velmaran-robot: interrupted; the robot's browser is ended\n");
            std::fflush(stderr);
        }
    }).detach();
}
#endif

// ---- sub-commands

struct SubCommand {
    const char* name;
    const char* arguments;  // as the usage shows them
    const char* what;
    // Refuses arguments it cannot run (UsageError) before any log-in.
    std::function<void(const QStringList&)> check;
    // Runs with the user logged in; answers the exit status.
    std::function<int(const QStringList&)> run;
};

// A backend record id as given on the command line: a whole number above zero.
Json record_id(const QString& text) {
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok || n <= 0) throw UsageError("not a record id: " + text.toStdString());
    return Json(static_cast<long long>(n));
}

std::vector<Json> record_ids(const QStringList& args) {
    if (args.isEmpty()) throw UsageError("give at least one id");
    std::vector<Json> ids;
    for (const QString& a : args) ids.push_back(record_id(a));
    return ids;
}

// An ending that leaves it open whether the car is on the portal (its status word says a
// failure, but the car may be registered) carries "uncertain": true; no other line has the key.
void mark_uncertain(Json& line, bool uncertain) {
    if (uncertain) line["uncertain"] = true;
}

// The result of one run as its JSON line: the id, the status word and the screenshot path
// (null when none), and the uncertain marker. An error the run let out has no status; its
// text goes in "error".
Json result_line(const Json& id, const portal::SubmitResult& result, bool uncertain = false) {
    Json line = Json::object();
    line["id"] = id;
    line["status"] = result.first.toStdString();
    line["screenshot"] = result.second ? Json(result.second->toStdString()) : Json(nullptr);
    mark_uncertain(line, uncertain);
    return line;
}

// Whether a reception's run did its work: registered now, or registered already.
bool reception_done(const QString& status) {
    return status == QStringLiteral("SUCCESS") || status == portal::ALREADY_REGISTERED;
}

Json error_line(const Json& id, const std::exception& e) {
    Json line = Json::object();
    line["id"] = id;
    line["status"] = nullptr;
    line["screenshot"] = nullptr;
    line["error"] = e.what();
    return line;
}

// The ids a reception run works on: "--pending" alone asks the backend for the receptions not
// yet registered (oldest first, the uncertain ones left out); otherwise the ids given.
// "--again" with ids registers them even when the backend says they are registered or their
// last try is uncertain.
bool asks_pending(const QStringList& args) { return args.contains(QStringLiteral("--pending")); }
bool asks_again(const QStringList& args) { return args.contains(QStringLiteral("--again")); }
QStringList ids_given(QStringList args) {
    args.removeAll(QStringLiteral("--again"));
    return args;
}
void check_reception_args(const QStringList& args) {
    if (asks_pending(args)) {
        if (args.size() != 1) throw UsageError("--pending takes no ids and no --again");
        return;
    }
    record_ids(ids_given(args));
}

// One car of a batch as its JSON line: the single run's keys, with the tracking code of a
// success (or the backend's of a car registered already) and the portal's text or the error
// of a failure.
Json batch_line(const portal::BatchItemResult& r) {
    Json line = result_line(r.reception_id, {r.status, r.screenshot}, r.uncertain);
    if (reception_done(r.status)) line["tracking_code"] = r.tracking_code.toStdString();
    if (!r.message.isEmpty()) line["message"] = r.message.toStdString();
    return line;
}

// The person's seconds left at the portal's captcha, on standard error: when the wait starts,
// then every ten seconds.
portal::CaptchaWait captcha_wait_on_stderr() {
    auto waiting = std::make_shared<bool>(false);
    return [waiting](int seconds_left) {
        if (seconds_left < 0) {
            *waiting = false;
            return;
        }
        if (*waiting && seconds_left % 10 != 0) return;
        *waiting = true;
        std::fprintf(stderr, "%s\n", portal::captcha_countdown_text(seconds_left).toUtf8().constData());
        std::fflush(stderr);
    };
}

// Several receptions in one browser behind one log-in: each line as its car finishes, then a
// line for each car the run did not reach (an interrupt, a closed window).
int run_batch(const std::vector<Json>& ids, portal::EarlierTry earlier) {
    bool all_succeeded = true;
    portal::BatchCallbacks callbacks;
    callbacks.captcha_wait = captcha_wait_on_stderr();
    callbacks.finished = [&](const portal::BatchItemResult& r) {
        all_succeeded = all_succeeded && reception_done(r.status);
        print_json_line(batch_line(r));
    };
    const auto results = portal::submit_batch_to_site(ids, &robot_stop(), nullptr, callbacks, {},
                                                      QString::fromLatin1(portal::STORAGE_FILE), earlier);
    for (const auto& r : results) {
        if (r.status != portal::NOT_TRIED) continue;
        all_succeeded = false;
        print_json_line(batch_line(r));
    }
    return all_succeeded ? EXIT_ALL_DONE : EXIT_NOT_ALL_DONE;
}

// A reception the preparation left out for its record's sake: registered already (its
// tracking code as the backend keeps it) or its last try uncertain (the message, marked).
Json refusal_line(const Json& id, const portal::PreparedReception& prepared) {
    Json line = Json::object();
    line["id"] = id;
    line["status"] = prepared.early.first.toStdString();
    if (prepared.early.first == portal::ALREADY_REGISTERED) {
        const QString& code = prepared.detail.tracking_code;
        line["tracking_code"] = code.isEmpty() ? Json(nullptr) : Json(code.toStdString());
    } else {
        line["message"] = prepared.detail.message.toStdString();
    }
    mark_uncertain(line, prepared.detail.uncertain);
    return line;
}

// reception ID: the single registration. reception ID ID ... and reception --pending: one batch.
// A reception the backend marks registered is not started again (its ALREADY_REGISTERED line,
// exit 0), an uncertain one neither (its UNCERTAIN line, exit 1); with several ids the others
// still run as one batch. "--again" registers them anyway. The check is the preparation's own
// read of the record: each reception is read once.
int run_reception(const QStringList& args) {
    if (asks_pending(args)) {
        const api::ListReply pending = api::list_pending_receptions();
        if (pending.failed) {
            // A backend that did not answer has not said that nothing is pending.
            std::fprintf(stderr, "velmaran-robot: the backend's list of pending receptions failed: %s\n",
                         pending.message.toUtf8().constData());
            return EXIT_USAGE;
        }
        const portal::PendingForBatch batch = portal::pending_for_batch(pending.rows);
        if (batch.uncertain > 0)
            std::fprintf(stderr,
                         "velmaran-robot: %d uncertain receptions left out (check them on the portal, then "
                         "reception ID --again)\n",
                         batch.uncertain);
        if (batch.ids.empty()) {
            std::fprintf(stderr, "velmaran-robot: no pending receptions to register\n");
            return EXIT_ALL_DONE;
        }
        std::fprintf(stderr, "velmaran-robot: %zu pending receptions\n", batch.ids.size());
        return run_batch(batch.ids, portal::EarlierTry::Refuse);
    }
    const std::vector<Json> ids = record_ids(ids_given(args));
    const portal::EarlierTry earlier =
        asks_again(args) ? portal::EarlierTry::RegisterAgain : portal::EarlierTry::Refuse;
    if (ids.size() > 1) return run_batch(ids, earlier);
    const Json& id = ids.front();
    try {
        portal::SubmitLimits limits;
        limits.on_captcha_wait = captcha_wait_on_stderr();
        portal::RegistrationDetail detail;
        std::optional<portal::PreparedReception> prepared;
        if (earlier == portal::EarlierTry::Refuse) {
            // Read before Chrome starts: a reception left out opens no window.
            prepared = portal::prepare_reception(id, earlier);
            const QString& word = prepared->early.first;
            if (!prepared->job && (word == portal::ALREADY_REGISTERED || word == portal::UNCERTAIN_STATUS)) {
                print_json_line(refusal_line(id, *prepared));
                return reception_done(word) ? EXIT_ALL_DONE : EXIT_NOT_ALL_DONE;
            }
        }
        const portal::SubmitResult r =
            portal::submit_to_site(id, &robot_stop(), limits, QString::fromLatin1(portal::STORAGE_FILE), &detail,
                                   prepared ? &*prepared : nullptr);
        print_json_line(result_line(id, r, detail.uncertain));
        return r.first == QStringLiteral("SUCCESS") ? EXIT_ALL_DONE : EXIT_NOT_ALL_DONE;
    } catch (const std::exception& e) {
        print_json_line(error_line(id, e));
        return EXIT_NOT_ALL_DONE;
    }
}

// free-customer ID ...: each file in its own browser, one after the other (the saved session
// spares the later ones the log-in). A file that an interrupt kept from starting is NOT_TRIED.
int run_free_customers(const QStringList& args) {
    bool all_succeeded = true;
    for (const Json& id : record_ids(args)) {
        Json line;
        if (robot_stop().stop_requested()) {
            line = result_line(id, {portal::NOT_TRIED, std::nullopt});
        } else {
            try {
                portal::RegistrationDetail detail;
                const portal::SubmitResult r = portal::submit_free_customer_to_site(
                    id, &robot_stop(), &detail, captcha_wait_on_stderr());
                line = result_line(id, r, detail.uncertain);
            } catch (const std::exception& e) {
                line = error_line(id, e);
            }
        }
        const Json& status = line["status"];
        all_succeeded =
            all_succeeded && status.is_string() && status.get<std::string>().rfind("SUCCESS", 0) == 0;
        print_json_line(line);
    }
    return all_succeeded ? EXIT_ALL_DONE : EXIT_NOT_ALL_DONE;
}

// history VIN KM: the analysis's six rated rows as {"rows": [...]}, or {"error": text}; the
// progress texts go to standard error as they come.
void check_history(const QStringList& args) {
    if (args.size() != 2) throw UsageError("give the chassis number and the current mileage");
    if (args[0].trimmed().isEmpty()) throw UsageError("the chassis number is empty");
    if (!history::is_mileage_text(args[1].trimmed()))
        throw UsageError("not a mileage (digits only): " + args[1].toStdString());
}

int run_history(const QStringList& args) {
    // Run on this thread like the other flows; the interrupts' stop ends its Chrome.
    history::AnalysisInputs inputs(args[0].trimmed(), args[1].trimmed());
    inputs.on_captcha_wait = captcha_wait_on_stderr();
    const history::AnalysisOutcome outcome =
        history::analyse_history(inputs, &robot_stop(), [](const QString& text) {
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
            std::fflush(stderr);
        });
    Json line = Json::object();
    if (outcome.rows)
        line["rows"] = Json(*outcome.rows);
    else
        line["error"] = outcome.error.toStdString();
    print_json_line(line);
    return outcome.rows ? EXIT_ALL_DONE : EXIT_NOT_ALL_DONE;
}

// sheet ID FILE.pdf: the reception sheet the customer signs, from the backend, as a PDF file.
// Its own exit statuses: 0 written, 1 no such reception, 2 a backend (or file) error.
void check_sheet(const QStringList& args) {
    if (args.size() != 2) throw UsageError("give the reception id and the PDF file");
    record_id(args[0]);
    if (args[1].trimmed().isEmpty()) throw UsageError("the PDF file name is empty");
}

int run_sheet(const QStringList& args) {
    const Json id = record_id(args[0]);
    const reports::SheetExport e = reports::export_sheet(id, args[1], sheet_printing::desk_options());
    Json line = Json::object();
    line["id"] = id;
    if (e.outcome == reports::ExportOutcome::Written) {
        line["file"] = args[1].toStdString();
        line["pages"] = e.pages;
        line["bytes"] = e.bytes;
        print_json_line(line);
        return EXIT_ALL_DONE;
    }
    line["error"] = e.message.toStdString();
    print_json_line(line);
    return e.outcome == reports::ExportOutcome::NotFound ? EXIT_NOT_ALL_DONE : EXIT_USAGE;
}

// The sheet is drawn with fonts, which need a GUI application (on no screen: the offscreen
// platform, where there is no display); the robot's other sub-commands need none.
bool wants_gui(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--user") {
            ++i;
            continue;
        }
        if (a.startsWith('-')) continue;
        return a == "sheet";
    }
    return false;
}

const std::vector<SubCommand>& sub_commands() {
    static const std::vector<SubCommand> table = {
        {"reception", "ID [ID ...] | --pending",
         "register receptions on the portal; several ids, or the\n"
         "                             backend's pending ones, run as one batch behind one log-in;\n"
         "                             registered or uncertain ones only with --again after the ids",
         check_reception_args, run_reception},
        {"free-customer", "ID [ID ...]", "register free-customer files on the portal, one after the other",
         [](const QStringList& args) { record_ids(args); }, run_free_customers},
        {"history", "VIN KM",
         "read the vehicle's parts history from the portal and rate its\n"
         "                             six service items at the current mileage",
         check_history, run_history},
        {"sheet", "ID FILE.pdf",
         "write the reception sheet the customer signs as a PDF file\n"
         "                             (exit 0 written, 1 no such reception, 2 backend error)",
         check_sheet, run_sheet},
    };
    return table;
}

// ---- the parser

struct Invocation {
    bool help = false;
    QString user;
    const SubCommand* command = nullptr;
    QStringList arguments;
};

void print_usage(FILE* to) {
    std::string text =
        "usage: velmaran-robot --user NAME SUBCOMMAND ARGS...\n"
        "       velmaran-robot --help\n"
        "\n"
        "Logs NAME in to the dealership backend (the password is the first line of standard\n"
        "input) and runs the portal robot. Each result is one JSON line on standard output.\n"
        "\n"
        "sub-commands:\n";
    for (const SubCommand& c : sub_commands()) {
        std::string head = std::string("  ") + c.name + " " + c.arguments;
        // The description beside a short head, else on the next line.
        if (head.size() < 28)
            head.resize(28, ' ');
        else
            head += "\n" + std::string(28, ' ');
        text += head + " " + c.what + "\n";
    }
    text +=
        "\n"
        "exit status: 0 every run succeeded, 1 any did not, 2 usage error or refused log-in\n"
        "settings: VELMARAN_API_URL, VELMARAN_PORTAL_URL, VELMARAN_CHROME; robot_log.log,\n"
        "screenshots/ and browser_state.json in the working directory\n";
    std::fputs(text.c_str(), to);
    std::fflush(to);
}

Invocation parse(const QStringList& args) {
    Invocation inv;
    int i = 0;
    for (; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            inv.help = true;
            return inv;
        }
        if (a == QStringLiteral("--user")) {
            if (i + 1 >= args.size()) throw UsageError("--user needs a name");
            inv.user = args[++i];
        } else if (a.startsWith(QStringLiteral("--user="))) {
            inv.user = a.mid(7);
        } else if (a.startsWith(QStringLiteral("-"))) {
            throw UsageError("unknown option " + a.toStdString());
        } else {
            break;
        }
    }
    inv.user = inv.user.trimmed();
    if (inv.user.isEmpty()) throw UsageError("--user NAME is required");
    if (i >= args.size()) throw UsageError("no sub-command given");
    for (const SubCommand& c : sub_commands())
        if (args[i] == QLatin1String(c.name)) inv.command = &c;
    if (!inv.command) throw UsageError("unknown sub-command " + args[i].toStdString());
    inv.arguments = args.mid(i + 1);
    inv.command->check(inv.arguments);
    return inv;
}

// The first line of standard input, without its line end; trimmed as the log-in window trims.
QString read_password() {
    std::string line;
    if (!std::getline(std::cin, line)) throw UsageError("no password on the first line of standard input");
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const QString password = QString::fromStdString(line).trimmed();
    if (password.isEmpty()) throw UsageError("no password on the first line of standard input");
    return password;
}

}  // namespace

int main(int argc, char** argv) {
    stop_on_interrupt();  // before any thread exists, so that every thread blocks the signals
    const bool gui = wants_gui(argc, argv);
#ifndef Q_OS_WIN
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    std::unique_ptr<QCoreApplication> app_object =
        gui ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *app_object;
    reserve_stdout_for_json();
    try {
        const Invocation inv = parse(app.arguments().mid(1));
        if (inv.help) {
            print_usage(g_json_out);
            return EXIT_ALL_DONE;
        }
        const QString password = read_password();
        const api::LoginCheck check = api::check_login(api::login(inv.user, password));
        if (!check.user_id) {
            std::fprintf(stderr, "velmaran-robot: log-in refused: %s\n", qPrintable(check.refusal));
            return EXIT_USAGE;
        }
        logging::configure();
        return inv.command->run(inv.arguments);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "velmaran-robot: %s (see velmaran-robot --help)\n", e.what());
        return EXIT_USAGE;
    }
}
