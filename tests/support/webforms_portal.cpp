#include "support/webforms_portal.h"

#include <httplib.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <stdexcept>

#include "support/fake_server.h"

#ifndef VELMARAN_WEBFORMS_SITE
#define VELMARAN_WEBFORMS_SITE ""
#endif

namespace testing_support {

namespace {

std::string query_escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool copy_tree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target)) return false;
    }
    return true;
}

}  // namespace

WebFormsPortal::~WebFormsPortal() { stop(); }

bool WebFormsPortal::start(QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        stop();
        return false;
    };
    const QString mono = QStandardPaths::findExecutable(QStringLiteral("mono"));
    if (mono.isEmpty()) return fail(QStringLiteral("no mono on PATH: run scripts/setup (mono-runtime)"));
    const QString built = QStringLiteral(VELMARAN_WEBFORMS_SITE);
    if (built.isEmpty() || !QFile::exists(built + "/bin/PortalHost.exe"))
        return fail(QStringLiteral("the WebForms test site is not built (%1): mcs missing at configure time? "
                                   "run scripts/setup (mono-mcs)")
                        .arg(built));
    // A copy of its own: ASP.NET keeps its compiled pages per site folder, and tests may run
    // several hosts at once.
    dir_ = std::make_unique<QTemporaryDir>();
    const QString site = dir_->filePath(QStringLiteral("site"));
    if (!dir_->isValid() || !copy_tree(built, site)) return fail(QStringLiteral("cannot copy the site"));
    // The pages it compiles go into the copy too, so that nothing is left behind.
    QFile config(site + "/Web.config");
    if (!config.open(QIODevice::ReadWrite)) return fail(QStringLiteral("cannot open the site's Web.config"));
    QByteArray text = config.readAll();
    text.replace("<compilation ",
                 "<compilation tempDirectory=\"" + dir_->filePath("aspnet").toUtf8() + "\" ");
    config.resize(0);
    config.seek(0);
    config.write(text);
    config.close();
    if (!QDir().mkpath(dir_->filePath("aspnet"))) return fail(QStringLiteral("cannot make the compiled pages' folder"));

    host_ = std::make_unique<QProcess>();
    host_->setProgram(mono);
    host_->setArguments({site + "/bin/PortalHost.exe", site});
    host_->setStandardOutputFile(dir_->filePath(QStringLiteral("host.out")));
    host_->setStandardErrorFile(dir_->filePath(QStringLiteral("host.err")));
    host_->start();
    if (!host_->waitForStarted(10000))
        return fail(QStringLiteral("mono did not start: ") + host_->errorString());

    QElapsedTimer t;
    t.start();
    QFile out(dir_->filePath(QStringLiteral("host.out")));
    while (port_ <= 0) {
        if (host_->state() != QProcess::Running)
            return fail(QStringLiteral("the portal host ended: ") + host_errors());
        if (t.elapsed() > 30000) return fail(QStringLiteral("the portal host gave no port within 30 s"));
        if (out.open(QIODevice::ReadOnly)) {
            const QByteArray text = out.readAll();
            out.close();
            const int at = text.indexOf("PORT ");
            if (at >= 0 && text.indexOf('\n', at) > at)
                port_ = text.mid(at + 5, text.indexOf('\n', at) - at - 5).trimmed().toInt();
        }
        if (port_ <= 0) QThread::msleep(50);
    }
    // The first request of each page compiles it: pay that here, not in a test's limits.
    for (const char* path : {kReceptionPath, kHistoryPath}) {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(60, 0);
        const auto res = c.Get(path);
        if (!res || (res->status != 200 && res->status != 302))
            return fail(QStringLiteral("the portal page %1 did not answer: %2 %3")
                            .arg(path)
                            .arg(res ? res->status : -1)
                            .arg(host_errors()));
    }
    return true;
}

void WebFormsPortal::stop() {
    if (host_) {
        if (host_->state() == QProcess::Running) {
            host_->closeWriteChannel();  // the host ends when its input closes
            if (!host_->waitForFinished(5000)) {
                host_->kill();
                host_->waitForFinished(5000);
            }
        }
        host_.reset();
    }
    port_ = 0;
}

QString WebFormsPortal::base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

QString WebFormsPortal::url(const std::string& path) const {
    return base_url() + QString::fromStdString(path);
}

std::string WebFormsPortal::get(const std::string& path_and_query) const {
    if (port_ <= 0) throw std::runtime_error("the WebForms portal is not running");
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    const auto res = c.Get(path_and_query);
    if (!res) throw std::runtime_error("the WebForms portal did not answer " + path_and_query);
    if (res->status != 200)
        throw std::runtime_error("the WebForms portal refused " + path_and_query + ": " + res->body);
    return res->body;
}

void WebFormsPortal::set(const std::string& name, const std::string& value) {
    get("/__test/set?" + query_escape(name) + "=" + query_escape(value));
}

void WebFormsPortal::reset() {
    for (const auto& [k, v] :
         std::vector<std::pair<std::string, std::string>>{{"partial", "0"},
                                                          {"autopostback", "1"},
                                                          {"reset_list", ""},
                                                          {"reset_times", "0"},
                                                          {"client_only_repair_kind", ""},
                                                          {"login_required", "1"},
                                                          {"captcha", ""},
                                                          {"person", "0"},
                                                          {"heading", "ثبت شد"},
                                                          {"paragraph", "کد پیگیری: 1234567"},
                                                          {"counts", "0"},
                                                          {"delay_lights", "0"}})
        set(k, v);
    clear_posts();
}

void WebFormsPortal::set_history(const std::string& model, const std::string& warranty_start,
                                 const std::vector<PortalReplica::HistoryRow>& rows) {
    std::string q =
        "/__test/history?model=" + query_escape(model) + "&warranty=" + query_escape(warranty_start);
    for (const auto& r : rows) {
        const std::string row = r.reception_code + "|" + r.km + "|" + r.date + "|" + r.logistic_code + "|" +
                                r.supplier + "|" + r.part_name + "|" + r.price + "|" + r.quantity + "|" +
                                r.warranty;
        q += "&row=" + query_escape(row);
    }
    get(q);
}

std::vector<PortalPost> WebFormsPortal::posts() const {
    std::vector<PortalPost> out;
    const std::string all = get("/__test/posts");
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(pos, end - pos);
        pos = end + 1;
        const size_t tab = line.find('\t');
        const size_t tab2 = tab == std::string::npos ? tab : line.find('\t', tab + 1);
        if (tab2 == std::string::npos) continue;
        PortalPost post;
        post.path = line.substr(0, tab);
        post.received_ms = std::stoll(line.substr(tab + 1, tab2 - tab - 1));
        post.form = decode_form(line.substr(tab2 + 1));
        post.stage = post.value("__STAGE");
        out.push_back(std::move(post));
    }
    return out;
}

std::vector<PortalPost> WebFormsPortal::posts_from(const std::string& stage) const {
    std::vector<PortalPost> out;
    for (auto& p : posts())
        if (p.stage == stage) out.push_back(std::move(p));
    return out;
}

void WebFormsPortal::clear_posts() { get("/__test/clear"); }

int WebFormsPortal::login_count() const { return std::stoi(get("/__test/get?name=logins")); }

int WebFormsPortal::alert_confirmations() const { return std::stoi(get("/__test/get?name=confirmations")); }

QString WebFormsPortal::host_errors() const {
    if (!dir_) return {};
    QFile f(dir_->filePath(QStringLiteral("host.err")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace testing_support
