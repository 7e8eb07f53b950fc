#pragma once
// The portal served by the real ASP.NET WebForms runtime (Mono's System.Web) for tests: the
// site in tests/support/webforms/, hosted by its own small program on a free port of
// 127.0.0.1. Its pages carry the portal's ids and names, ViewState and EventValidation; its
// switches (partial rendering, AutoPostBack, a list that an AutoPostBack resets, ...) and its
// record of posts are reached over the same port. The host ends when this object goes, and by
// itself when the test process dies (it watches its standard input).

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "support/portal_replica.h"

namespace testing_support {

class WebFormsPortal {
public:
    WebFormsPortal() = default;
    ~WebFormsPortal();
    WebFormsPortal(const WebFormsPortal&) = delete;
    WebFormsPortal& operator=(const WebFormsPortal&) = delete;

    // Starts the host and waits until both portal pages answer. False, with the reason in
    // `error`, when Mono or the built site is missing or the host does not come up.
    bool start(QString* error);
    bool running() const { return port_ > 0; }

    int port() const { return port_; }
    QString base_url() const;
    QString url(const std::string& path) const;

    static constexpr const char* kReceptionPath = PortalReplica::kReceptionPath;
    static constexpr const char* kHistoryPath = PortalReplica::kHistoryPath;

    // One of the site's switches (see tests/support/webforms/src/Settings.cs): "partial",
    // "autopostback", "reset_list", "reset_times", "client_only_repair_kind", "login_required",
    // "user", "password", "captcha", "person", "vins", "heading", "paragraph", "logout",
    // "counts" (the log-in and confirm counters), "delay_{stage}". Throws when the site refuses it.
    void set(const std::string& name, const std::string& value);
    // Everything back to how start() left it (logged-in browsers stay logged in), counters at
    // zero, and an empty record.
    void reset();
    // The history page's vehicle and parts grid.
    void set_history(const std::string& model, const std::string& warranty_start,
                     const std::vector<PortalReplica::HistoryRow>& rows);

    // Every POST the site received, in order, with the wizard stage it came from.
    std::vector<PortalPost> posts() const;
    std::vector<PortalPost> posts_from(const std::string& stage) const;
    void clear_posts();
    int login_count() const;
    int alert_confirmations() const;

    // The host's own error output so far (Mono's messages), for a failing test's report.
    QString host_errors() const;

private:
    std::string get(const std::string& path_and_query) const;
    void stop();

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> host_;
    int port_ = 0;
};

}  // namespace testing_support
