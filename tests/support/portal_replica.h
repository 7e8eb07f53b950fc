#pragma once
// A replica of the manufacturer's after-sales portal for tests: a real HTTP server on
// 127.0.0.1 that behaves like the ASP.NET WebForms site the robot drives. Every stage of the
// reception wizard is one form POST answered by a full page, with the element ids the robot
// relies on; the login form shows until a valid login cookie comes with the request. Tests
// may also publish pages of their own (fixtures for one case) and slow any path down.

#include <QString>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct PortalPost {
    std::string path;
    std::string stage;  // the wizard stage the POST came from ("" for other pages)
    std::vector<std::pair<std::string, std::string>> form;  // decoded, in order
    long long received_ms = 0;  // when it arrived (ms since the epoch; the WebForms portal's record)
    std::string value(const std::string& name) const;  // first entry of that name, "" if none
    bool has(const std::string& name) const;
};

class PortalReplica {
public:
    PortalReplica();
    ~PortalReplica();
    PortalReplica(const PortalReplica&) = delete;
    PortalReplica& operator=(const PortalReplica&) = delete;

    int port() const;
    // "http://127.0.0.1:PORT": the portal base address for VELMARAN_PORTAL_URL.
    QString base_url() const;
    QString url(const std::string& path) const;

    static constexpr const char* kReceptionPath = "/admin/WorkShop/TabletReception/IndexReception.aspx";

    // A page of the test's own, served for GET and POST (a POST is recorded).
    void set_page(const std::string& path, const std::string& html,
                  const std::string& content_type = "text/html; charset=utf-8");
    // Answer this path only after the delay (ms).
    void set_delay(const std::string& path, int delay_ms);
    // Answer a page of the test's own with this HTTP status (a server error page).
    void set_status(const std::string& path, int status);

    // The wizard's login: these credentials with any non-empty captcha log the browser in.
    void set_credentials(const std::string& user, const std::string& password);
    void set_login_required(bool required);
    // A stand-in for the person at the log-in: once the robot has filled the user name and the
    // password, the log-in page types this captcha and presses the log-in button itself.
    // Empty (the default): nobody does unless person_solves_captcha() is called.
    void set_captcha_stand_in(const std::string& captcha);
    // The next `times` log-ins with the right account are refused as the portal refuses a
    // mistyped captcha: the form again with "کد امنیتی نادرست است", the user name kept and the
    // password field empty.
    void set_captcha_mistypes(int times);
    // The result alert after the final submit: heading and paragraph (the tracking code).
    void set_result_alert(const std::string& heading, const std::string& paragraph);
    // False: the page after the final submit shows no result alert at all.
    void set_result_alert_shown(bool shown);
    // A POST from this wizard stage is recorded as it arrives and answered after the delay:
    // the first `times` of them, or every one (-1). A delay of 0 ends the slowing down.
    void set_stage_delay(const std::string& stage, int delay_ms, int times = -1);
    // The next lights page lets the first `times` clicks on its submit button go without
    // posting anything, as a busy portal page does.
    void set_lights_clicks_ignored(int times);
    // The chassis numbers the search finds; others give an empty grid.
    void set_known_chassis(const std::vector<std::string>& vins);

    // The history page: the vehicle's model and warranty start, and the rows of its parts grid.
    // A row whose part fields are all empty is a reception row (code, mileage, date only).
    static constexpr const char* kHistoryPath =
        "/admin/WorkShop/TabletReception/ChassisAndHistoryBefore.aspx";
    struct HistoryRow {
        std::string reception_code, km, date;
        std::string logistic_code, supplier, part_name, price, quantity, warranty;
    };
    void set_history(const std::string& model, const std::string& warranty_start,
                     const std::vector<HistoryRow>& rows);
    // True: each grid row puts its mileage label before its reception-code label (whose id is
    // the beginning of the mileage label's id); the portal puts the code first.
    void set_history_mileage_first(bool first);

    // The person at the captcha on cue, for robots that type the credentials key by key and
    // read them back: without a stand-in captcha, the log-in page asks the replica every 100 ms
    // whether its person is there; after this call it types a captcha and presses the log-in
    // button itself, once.
    void person_solves_captcha();
    // The next `times` chassis searches answer with an empty grid (the portal's slow search).
    void set_grid_misses(int times);
    // How the final page shows its result (None: as set_result_alert_shown(false); Browser:
    // no alert of the page's own, but the browser's alert() with the heading, as the portal
    // reports an error of its own).
    enum class AlertMarkup { SweetAlert, SweetAlert2, None, Browser, PlainSuccessBox };
    void set_alert_markup(AlertMarkup markup);
    // How often the result alert's confirm button was pressed.
    int alert_confirmations() const;
    // True: the result alert's confirm button is broken by the page's own script (asking it
    // for its place on the page raises an error); the alert and its text stay as they are.
    void set_confirm_button_broken(bool broken);

    std::vector<PortalPost> posts() const;
    std::vector<PortalPost> posts_from(const std::string& stage) const;
    int login_count() const;
    void clear_posts();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
