#include "support/portal_replica.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "support/fake_server.h"
#include "support/local_http.h"

namespace testing_support {

std::string PortalPost::value(const std::string& name) const {
    for (const auto& [k, v] : form)
        if (k == name) return v;
    return {};
}

bool PortalPost::has(const std::string& name) const {
    for (const auto& [k, v] : form)
        if (k == name) return true;
    return false;
}

namespace {

const std::string P = "ctl00_ContentPlaceHolder1_";  // client ids
const std::string N = "ctl00$ContentPlaceHolder1$";  // form names

std::string esc(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string text_input(const std::string& id, const std::string& value = "") {
    return "<input type=\"text\" id=\"" + P + id + "\" name=\"" + N + id + "\" value=\"" + esc(value) + "\">";
}

std::string submit(const std::string& id, const std::string& value, bool prefixed = true) {
    const std::string cid = prefixed ? P + id : id;
    const std::string name = prefixed ? N + id : id;
    return "<input type=\"submit\" id=\"" + cid + "\" name=\"" + name + "\" value=\"" + esc(value) + "\">";
}

std::string radio(const std::string& id, const std::string& group, bool checked) {
    return "<input type=\"radio\" id=\"" + P + id + "\" name=\"" + N + group + "\" value=\"" + id + "\"" +
           (checked ? " checked" : "") + "><label for=\"" + P + id + "\">" + id + "</label>";
}

std::string dropdown(const std::string& id, const std::vector<std::string>& values) {
    std::string s = "<select id=\"" + P + id + "\" name=\"" + N + id + "\"><option value=\"0\">--</option>";
    for (const auto& v : values) s += "<option value=\"" + v + "\">" + v + "</option>";
    return s + "</select>";
}

const char* const kPortalMileage = "10000";

const char* kLights[] = {"ckKamarband", "ckKisehava", "ckService", "ckTormozdasti",
                         "ckABS",       "ckTPMS",     "ckLent",    "ckRoghanmotor",
                         "ckBatri",     "ckCheck",    "ckHararat", "ckGearbox"};

std::string page(const std::string& stage, const std::string& body, const std::string& extra_head = "",
                 const std::string& action = "/admin/WorkShop/TabletReception/IndexReception.aspx") {
    // The shape of a WebForms page: one server form posting back to itself, with view state.
    return "<!DOCTYPE html><html dir=\"rtl\"><head><meta charset=\"utf-8\"><title>پذیرش</title>" +
           extra_head +
           "<style>body{font-family:sans-serif} .sweet-alert{position:fixed;top:30%;left:30%;padding:20px;"
           "background:#fff;border:1px solid #888}</style></head><body>"
           "<form method=\"post\" action=\"" +
           action +
           "\" id=\"aspnetForm\">"
           "<input type=\"hidden\" name=\"__VIEWSTATE\" id=\"__VIEWSTATE\" value=\"dDwtMTA4NzA2;" +
           stage +
           "\">"
           "<input type=\"hidden\" name=\"__EVENTTARGET\" id=\"__EVENTTARGET\" value=\"\">"
           "<input type=\"hidden\" name=\"__STAGE\" value=\"" +
           stage + "\">" + body + "</form></body></html>";
}

}  // namespace

struct PortalReplica::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable stopping_cv;
    bool stopping = false;
    std::map<std::string, std::pair<std::string, std::string>> pages;
    std::map<std::string, int> delays;
    std::map<std::string, int> statuses;
    std::vector<PortalPost> posts;
    std::string user = "robot", password = "secret";
    bool login_required = true;
    std::set<std::string> valid_tokens;
    std::string heading = "ثبت شد";
    std::string paragraph = "کد پیگیری: 1234567";
    std::string captcha_stand_in;
    std::vector<std::string> vins = {"NAAP41FE9KJ123456"};
    int logins = 0;
    bool person_ready = false;
    int grid_misses = 0;
    int captcha_mistypes = 0;
    std::map<std::string, std::pair<int, int>> stage_delays;  // stage -> (ms, times left; -1: always)
    AlertMarkup markup = AlertMarkup::SweetAlert;
    bool confirm_broken = false;
    int confirmations = 0;
    std::atomic<int> counter{0};
    std::string model = "تارا اتوماتیک", warranty_start = "1402/03/15";
    std::vector<HistoryRow> history;
    bool mileage_first = false;
    int lights_clicks_ignored = 0;

    std::string cookie(const httplib::Request& req, const std::string& name) {
        const std::string all = req.get_header_value("Cookie");
        size_t pos = 0;
        while (pos < all.size()) {
            size_t end = all.find(';', pos);
            if (end == std::string::npos) end = all.size();
            std::string part = all.substr(pos, end - pos);
            while (!part.empty() && part.front() == ' ') part.erase(part.begin());
            if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
            pos = end + 1;
        }
        return {};
    }

    // Every POST is kept, with the wizard stage it came from (its __STAGE field).
    PortalPost record_post(const httplib::Request& req) {
        PortalPost post;
        post.path = req.path;
        post.form = decode_form(req.body);
        post.stage = post.value("__STAGE");
        std::lock_guard<std::mutex> lock(mutex);
        posts.push_back(post);
        return post;
    }

    void delay(const std::string& path) {
        int ms = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = delays.find(path);
            if (it != delays.end()) ms = it->second;
        }
        wait_out(ms);
    }

    // Holds the answer to a POST from a stage that the test slowed down.
    void stage_delay(const std::string& stage) {
        int ms = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = stage_delays.find(stage);
            if (it == stage_delays.end() || it->second.second == 0) return;
            ms = it->second.first;
            if (it->second.second > 0) --it->second.second;
        }
        wait_out(ms);
    }

    void wait_out(int ms) {
        if (ms <= 0) return;
        // Cut short when the replica stops, so that its end does not wait for slow answers.
        std::unique_lock<std::mutex> lock(mutex);
        stopping_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    std::string login_page(const std::string& message, const std::string& user_value = {}) {
        std::string captcha;
        {
            std::lock_guard<std::mutex> lock(mutex);
            captcha = captcha_stand_in;
        }
        // The stand-in acts when the robot has filled both fields (a robot that fills them at
        // once), or when the test says the person is there (a robot that types key by key and
        // reads the fields back, which a person acting at the first keys would disturb).
        const std::string filled = "const u=document.getElementById('" + P + "Login1_txtUserID'),"
                                   "p=document.getElementById('" + P + "Login1_txtPassword');"
                                   "if(!u||!p||!u.value||!p.value)return;";
        const std::string cued = "let r;try{r=await(await fetch('/__person/captcha')).text();}catch(e){return;}"
                                 "if(r!=='go')return;";
        const std::string stand_in =
            "<script>(function(){const t=setInterval(async function(){" + (captcha.empty() ? cued : filled) +
            "clearInterval(t);document.getElementById('" + P + "Login1_txtCaptcha').value='" +
            esc(captcha.empty() ? std::string("4711") : captcha) + "';document.getElementById('" + P +
            "Login1_btnLogin').click();},100);})();</script>";
        return page("login", stand_in + "<div id=\"loginBox\"><span id=\"" + P + "Login1_lblMessage\">" +
                                 esc(message) + "</span>" + "<input type=\"text\" id=\"" + P +
                                 "Login1_txtUserID\" name=\"" + N + "Login1$txtUserID\" value=\"" +
                                 esc(user_value) + "\">" + "<input type=\"password\" id=\"" + P +
                                 "Login1_txtPassword\" name=\"" + N + "Login1$txtPassword\">" +
                                 "<input type=\"text\" id=\"" + P + "Login1_txtCaptcha\" name=\"" + N +
                                 "Login1$txtCaptcha\">" + submit("Login1_btnLogin", "ورود") + "</div>");
    }

    std::string chassis_page(const std::string& vin, bool searched) {
        std::string body = "<div>شماره شاسی: <input type=\"text\" id=\"" + P + "txtShomareShasi\" name=\"" +
                           N + "txtShomareShasi\" value=\"" + esc(vin) + "\">" + submit("Button2", "جستجو") +
                           "</div>";
        if (searched) {
            body += "<table id=\"" + P + "GrdChassis\"><tr><th>شاسی</th><th></th></tr>";
            bool found = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& v : vins) found = found || v == vin;
                if (grid_misses > 0) {
                    --grid_misses;
                    found = false;
                }
            }
            if (found)
                body += "<tr><td>" + esc(vin) + "</td><td><input type=\"submit\" id=\"" + P +
                        "GrdChassis_ctl02_btnSelect\" name=\"" + N +
                        "GrdChassis$ctl02$btnSelect\" value=\"انتخاب\">"
                        "</td></tr>";
            body += "</table>";
        }
        return page("chassis", body);
    }

    std::string basic_page() {
        return page("basic",
                    "<div>" + text_input("txtAvarande") + text_input("txtMobile") + text_input("txtHeram") +
                        // Not empty when the stage opens (the mileage the portal has
                        // from before): a flow types over it only once it is cleared.
                        text_input("txtKiloometr", kPortalMileage) + "</div><div>" +
                        radio("ckServiceadi", "service", true) + radio("ckAvalie", "service", false) +
                        "</div><div>" + radio("ckAadi", "cartype", true) +
                        radio("ckTasadofi", "cartype", false) + radio("ckEmdad", "cartype", false) +
                        "</div><div>" + dropdown("DDL_VaziatSookht", {"1", "2", "3", "4"}) +
                        dropdown("DDL_VaziatCharkhha", {"1", "2", "3", "4"}) + "</div>" +
                        submit("Button1", "مرحله بعد") +
                        // The keys pressed in the mileage field, posted with the stage.
                        "<input type=\"hidden\" id=\"kmKeys\" name=\"kmKeys\" value=\"\">"
                        "<script>document.getElementById('" +
                        P +
                        "txtKiloometr').addEventListener("
                        "'keydown',function(e){document.getElementById('kmKeys').value+=e.key+' ';});"
                        "</script>");
    }

    std::string defects_page() {
        return page(
            "defects",
            "<canvas id=\"myCanvas\" width=\"490\" height=\"340\" style=\"border:1px solid #000\"></canvas>"
            "<input type=\"hidden\" id=\"hfCanvas\" name=\"hfCanvas\" value=\"\">"
            "<input type=\"submit\" id=\"btnErsal\" name=\"btnErsal\" value=\"مرحله بعد\" "
            "onclick=\"document.getElementById('hfCanvas').value=document.getElementById('myCanvas')"
            ".toDataURL()\">");
    }

    std::string lights_page() {
        int ignored;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ignored = lights_clicks_ignored;
            lights_clicks_ignored = 0;
        }
        std::string body = "<div>";
        for (const char* l : kLights)
            body += "<span><input type=\"checkbox\" id=\"" + P + l + "\" name=\"" + N + l +
                    "\"><label for=\"" + P + l + "\">" + l + "</label></span> ";
        body += "</div>" + submit("btnSabtAvalie", "ثبت");
        if (ignored > 0)
            body += "<script>let ignored=" + std::to_string(ignored) + ";document.getElementById('" + P +
                    "btnSabtAvalie').addEventListener('click',function(e){if(ignored>0){ignored--;"
                    "e.preventDefault();}});</script>";
        return page("lights", body);
    }

    std::string statements_page() {
        return page(
            "statements",
            "<div id=\"rows\"></div><input type=\"button\" id=\"btnAddEz\" value=\"افزودن\" onclick=\""
            "var n=document.querySelectorAll('#rows .row').length+1;var d=document.createElement('div');"
            "d.className='row';d.innerHTML='<input type=text id=txtEz'+n+' name=txtEz'+n+'>"
            "<input type=text id=txtKarshenas'+n+' name=txtKarshenas'+n+'>';"
            "document.getElementById('rows').appendChild(d);\">"
            "<input type=\"submit\" id=\"btnSendEzhar\" name=\"btnSendEzhar\" value=\"ارسال\">");
    }

    std::string signature_page() {
        return page("signature",
                    "<canvas id=\"canvasSign\" width=\"300\" height=\"120\"></canvas>"
                    // The signature canvas's picture goes with the stage, as the defects' does.
                    "<input type=\"hidden\" id=\"hfSign\" name=\"hfSign\" value=\"\">"
                    "<input type=\"submit\" id=\"btnErsal\" name=\"btnErsal\" value=\"ادامه\" "
                    "onclick=\"document.getElementById('hfSign').value=document.getElementById('canvasSign')"
                    ".toDataURL()\">");
    }

    std::string final_page() {
        return page("final",
                    "<div><input type=\"text\" id=\"datepicker0\" name=\"datepicker0\">" +
                        text_input("txtHour") + text_input("txtMablagh") + "<textarea id=\"" + P +
                        "txtTozihat\" name=\"" + N + "txtTozihat\"></textarea></div><div>" +
                        dropdown("DDL_KindOfRep", {"41631", "41632", "41633", "41634", "41989", "41990"}) +
                        dropdown("DDL_TurnType", {"52", "53", "54", "99", "102", "103"}) +
                        dropdown("DDL_Sex", {"40", "41"}) +
                        dropdown("DDL_Education", {"46", "47", "48", "49", "50", "51"}) +
                        dropdown("DDL_Age", {"42", "43", "44", "45"}) + "</div>" +
                        submit("btnFinish", "ثبت نهایی"));
    }

    // The text as the inside of a JavaScript string in single quotes, within a script element.
    static std::string js_text(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\\' || c == '\'') out += '\\';
            if (c == '<') {
                out += "\\x3c";
                continue;
            }
            out += c;
        }
        return out;
    }

    // The old SweetAlert renders its text as <p class="lead text-muted">: a reader that takes
    // ".sweet-alert p" and ".sweet-alert .lead" finds the same element twice.
    std::string result_page() {
        std::string h, p;
        AlertMarkup m;
        bool broken;
        {
            std::lock_guard<std::mutex> lock(mutex);
            h = heading;
            p = paragraph;
            m = markup;
            broken = confirm_broken;
        }
        // The confirm button tells the replica it was pressed, as the portal's own script
        // closes the alert. A broken one raises an error when asked for its place.
        const std::string confirm = "onclick=\"fetch('/__alert/confirm');this.closest('div').style.display='none'\"" +
                                    std::string(broken ? " data-broken=\"1\"" : "");
        const std::string break_it =
            broken ? "<script>document.querySelectorAll('[data-broken]').forEach(b => b.getBoundingClientRect = "
                     "() => { throw new Error('the confirm button is broken'); });</script>"
                   : "";
        switch (m) {
            case AlertMarkup::SweetAlert2:
                return page("result", "<div class=\"swal2-container\"><div class=\"swal2-popup swal2-modal swal2-show\">"
                                      "<h2 class=\"swal2-title\">" + esc(h) +
                                          "</h2><div class=\"swal2-html-container\">" + esc(p) +
                                          "</div><div class=\"swal2-actions\"><button type=\"button\" "
                                          "class=\"swal2-confirm swal2-styled\" " + confirm +
                                          ">تایید</button></div></div></div>" + break_it);
            case AlertMarkup::None:
                return page("result", "<div class=\"message\">در حال پردازش...</div>");
            case AlertMarkup::PlainSuccessBox:  // a page's own box: the heading, then the paragraph
                return page("result", "<div class=\"alert alert-success\" style=\"padding:12px\">" + esc(h) +
                                          (h.empty() || p.empty() ? "" : "<br>") + esc(p) + "</div>");
            case AlertMarkup::Browser:
                return page("result", "<div class=\"message\">در حال پردازش...</div><script>alert('" +
                                          js_text(h) + "');</script>");
            case AlertMarkup::SweetAlert:
                break;
        }
        return page("result", "<div class=\"sweet-alert showSweetAlert visible\"><h2>" + esc(h) + "</h2><p class=\"lead text-muted\">" +
                                  esc(p) + "</p><button class=\"confirm\" type=\"button\" " + confirm +
                                  ">OK</button></div>" + break_it);
    }

    std::string history_page(const std::string& stage, const std::string& vin) {
        std::string body =
            "<div>شماره شاسی: " + text_input("txtChassis", vin) + submit("Button1", "جستجو") + "</div>";
        if (stage == "hist_search") return page("hist_search", body, "", kHistoryPath);
        std::string m, w;
        std::vector<HistoryRow> rows;
        bool km_first;
        {
            std::lock_guard<std::mutex> lock(mutex);
            m = model;
            w = warranty_start;
            rows = history;
            km_first = mileage_first;
        }
        body += "<div>مدل: <span id=\"" + P + "lblModel\">" + esc(m) + "</span> شروع گارانتی: <span id=\"" +
                P + "lblGaranty\">" + esc(w) + "</span></div>" + submit("btnPart", "قطعات");
        if (stage == "hist_parts") {
            body += "<table id=\"" + P +
                    "grdParts\"><tr><th>پذیرش</th><th>کیلومتر</th><th>تاریخ</th><th>کد</th>"
                    "<th>تامین کننده</th><th>قطعه</th><th>قیمت</th><th>تعداد</th><th>گارانتی</th></tr>";
            int n = 2;
            for (const auto& r : rows) {
                char row_id[16];
                std::snprintf(row_id, sizeof row_id, "ctl%02d", n++);
                auto cell = [&](const std::string& suffix, const std::string& v) {
                    return "<td><span id=\"" + P + "grdParts_" + row_id + suffix + "\">" + esc(v) +
                           "</span></td>";
                };
                const std::string code = cell("_lbl_PartNoReceptionCode", r.reception_code);
                const std::string km = cell("_lbl_PartNoReceptionCodeKiloo", r.km);
                body += "<tr>" + (km_first ? km + code : code + km) + cell("_lbl_RecDate", r.date) +
                        cell("_lbl_LogisticCode", r.logistic_code) + cell("_lblSuplierName", r.supplier) +
                        cell("_lblPartFarsiName", r.part_name) + cell("_lblPricePart", r.price) +
                        cell("_lblTedadPArt", r.quantity) + cell("_lblPartGaranty", r.warranty) + "</tr>";
            }
            body += "</table>";
        }
        return page(stage, body, "", kHistoryPath);
    }

    void history_handler(const httplib::Request& req, httplib::Response& res) {
        delay(req.path);
        bool logged_in;
        {
            std::lock_guard<std::mutex> lock(mutex);
            logged_in = !login_required || valid_tokens.count(cookie(req, ".ASPXAUTH")) > 0;
        }
        if (!logged_in) {
            // The portal sends a visitor without a login back to the reception page's login form.
            res.status = 302;
            res.set_header("Location", kReceptionPath);
            return;
        }
        std::string html;
        if (req.method == "POST") {
            const PortalPost post = record_post(req);
            const std::string vin = post.value(N + "txtChassis");
            if (post.has(N + "btnPart"))
                html = history_page("hist_parts", vin);
            else if (post.has(N + "Button1"))
                html = history_page("hist_vehicle", vin);
            else
                html = history_page("hist_search", vin);
        } else {
            html = history_page("hist_search", "");
        }
        res.set_content(html, "text/html; charset=utf-8");
    }

    void reception(const httplib::Request& req, httplib::Response& res) {
        delay(req.path);
        std::string session = cookie(req, "ASP.NET_SessionId");
        if (session.empty()) {
            session = "s" + std::to_string(++counter) + std::to_string(std::random_device{}());
            res.set_header("Set-Cookie", "ASP.NET_SessionId=" + session + "; path=/; HttpOnly");
        }
        bool logged_in;
        {
            std::lock_guard<std::mutex> lock(mutex);
            logged_in = !login_required || valid_tokens.count(cookie(req, ".ASPXAUTH")) > 0;
        }
        std::string html;
        if (req.method == "POST") {
            const PortalPost post = record_post(req);
            const std::string& stage = post.stage;
            stage_delay(stage);
            if (stage == "login") {
                bool ok, mistyped = false;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ok = post.value(N + "Login1$txtUserID") == user &&
                         post.value(N + "Login1$txtPassword") == password &&
                         !post.value(N + "Login1$txtCaptcha").empty();
                    if (ok && captcha_mistypes > 0) {
                        --captcha_mistypes;
                        ok = false;
                        mistyped = true;
                    }
                    if (ok) {
                        ++logins;
                        const std::string token =
                            "t" + std::to_string(++counter) + std::to_string(std::random_device{}());
                        valid_tokens.insert(token);
                        res.set_header("Set-Cookie", ".ASPXAUTH=" + token + "; path=/; HttpOnly");
                    }
                }
                html = ok ? chassis_page("", false)
                       : mistyped ? login_page("کد امنیتی نادرست است", post.value(N + "Login1$txtUserID"))
                                  : login_page("نام کاربری یا رمز عبور یا کد امنیتی اشتباه است");
            } else if (!logged_in) {
                html = login_page("");
            } else if (stage == "chassis") {
                if (post.has(N + "GrdChassis$ctl02$btnSelect"))
                    html = basic_page();
                else
                    html = chassis_page(post.value(N + "txtShomareShasi"), true);
            } else if (stage == "basic") {
                html = basic_page_or_next(post);
            } else if (stage == "defects") {
                html = lights_page();
            } else if (stage == "lights") {
                html = statements_page();
            } else if (stage == "statements") {
                html = signature_page();
            } else if (stage == "signature") {
                html = final_page();
            } else if (stage == "final") {
                html = result_page();
            } else {
                html = chassis_page("", false);
            }
        } else {
            html = logged_in ? chassis_page("", false) : login_page("");
        }
        res.set_content(html, "text/html; charset=utf-8");
    }

    std::string basic_page_or_next(const PortalPost& post) {
        return post.has(N + "Button1") ? defects_page() : basic_page();
    }
};

PortalReplica::PortalReplica() : impl_(std::make_unique<Impl>()) {
    auto& s = impl_->server;
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(1000);
    // POST bodies of any size: a canvas posted as a data URL is larger than the library's
    // limit for forms.
    auto reception = [this](const httplib::Request& req, httplib::Response& res) {
        impl_->reception(req, res);
    };
    s.Get(kReceptionPath, reception);
    s.Post(kReceptionPath, with_whole_body(reception));
    auto history = [this](const httplib::Request& req, httplib::Response& res) {
        impl_->history_handler(req, res);
    };
    s.Get(kHistoryPath, history);
    s.Post(kHistoryPath, with_whole_body(history));
    s.Get("/__person/captcha", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        res.set_content(impl_->person_ready ? "go" : "wait", "text/plain");
        impl_->person_ready = false;
    });
    s.Get("/__alert/confirm", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        ++impl_->confirmations;
        res.set_content("ok", "text/plain");
    });
    auto other = [this](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST") impl_->record_post(req);
        impl_->delay(req.path);
        std::pair<std::string, std::string> content;
        bool found = false;
        int status = 200;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            auto it = impl_->pages.find(req.path);
            if (it != impl_->pages.end()) {
                content = it->second;
                found = true;
            }
            auto st = impl_->statuses.find(req.path);
            if (st != impl_->statuses.end()) status = st->second;
        }
        if (!found) {
            res.status = 404;
            res.set_content("<html><body>not found</body></html>", "text/html");
            return;
        }
        res.status = status;
        res.set_content(content.first, content.second);
    };
    s.Get(".*", other);
    s.Post(".*", with_whole_body(other));
    impl_->port = start_on_loopback(s, impl_->thread, "PortalReplica");
}

PortalReplica::~PortalReplica() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopping_cv.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

int PortalReplica::port() const { return impl_->port; }

QString PortalReplica::base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(impl_->port); }

QString PortalReplica::url(const std::string& path) const {
    return base_url() + QString::fromStdString(path);
}

void PortalReplica::set_page(const std::string& path, const std::string& html,
                             const std::string& content_type) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->pages[path] = {html, content_type};
}

void PortalReplica::set_delay(const std::string& path, int delay_ms) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->delays[path] = delay_ms;
}

void PortalReplica::set_status(const std::string& path, int status) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->statuses[path] = status;
}

void PortalReplica::set_credentials(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->user = user;
    impl_->password = password;
}

void PortalReplica::set_captcha_mistypes(int times) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->captcha_mistypes = times;
}

void PortalReplica::set_login_required(bool required) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->login_required = required;
}

void PortalReplica::set_result_alert(const std::string& heading, const std::string& paragraph) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->heading = heading;
    impl_->paragraph = paragraph;
}

void PortalReplica::set_captcha_stand_in(const std::string& captcha) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->captcha_stand_in = captcha;
}

void PortalReplica::set_result_alert_shown(bool shown) {
    set_alert_markup(shown ? AlertMarkup::SweetAlert : AlertMarkup::None);
}

void PortalReplica::set_known_chassis(const std::vector<std::string>& vins) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->vins = vins;
}

void PortalReplica::set_history(const std::string& model, const std::string& warranty_start,
                                const std::vector<HistoryRow>& rows) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->model = model;
    impl_->warranty_start = warranty_start;
    impl_->history = rows;
}

void PortalReplica::set_history_mileage_first(bool first) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->mileage_first = first;
}

std::vector<PortalPost> PortalReplica::posts() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->posts;
}

std::vector<PortalPost> PortalReplica::posts_from(const std::string& stage) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<PortalPost> out;
    for (const auto& p : impl_->posts)
        if (p.stage == stage) out.push_back(p);
    return out;
}

void PortalReplica::person_solves_captcha() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->person_ready = true;
}

void PortalReplica::set_grid_misses(int times) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->grid_misses = times;
}

void PortalReplica::set_stage_delay(const std::string& stage, int delay_ms, int times) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stage_delays[stage] = {delay_ms, times};
}

void PortalReplica::set_lights_clicks_ignored(int times) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->lights_clicks_ignored = times;
}

void PortalReplica::set_alert_markup(AlertMarkup markup) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->markup = markup;
}

void PortalReplica::set_confirm_button_broken(bool broken) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->confirm_broken = broken;
}

int PortalReplica::alert_confirmations() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->confirmations;
}

int PortalReplica::login_count() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->logins;
}

void PortalReplica::clear_posts() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->posts.clear();
}

}  // namespace testing_support
