// The robot account: the brand's portal user name and password, opened with the key file.
#include <cstdio>

#include "crypto.h"
#include "endpoint.h"

namespace server {

namespace {

Reply get_robot_config(Ctx& c) {
    // Only an admin may ask for another brand's account; everyone else gets their own brand's.
    std::string brand = c.session.brand;
    if (c.session.admin()) {
        auto asked = opt_text(c.in, "brand_code");
        if (asked && !trim(*asked).empty()) brand = trim(*asked);
    }
    auto st = c.tx.prepare("SELECT site_username, site_password FROM robot_accounts WHERE brand_code = ?1");
    st.bind(1, brand);
    if (!st.step()) throw ApiError(404, "حساب ربات برای این برند تعریف نشده است.");
    auto password = crypto::open(c.secret_key, st.blob(1));
    if (!password) {
        std::fprintf(stderr,
                     "velmaran-server: the robot password of brand %s cannot be opened with the key file\n",
                     brand.c_str());
        throw ApiError(500, "حساب ربات قابل خواندن نیست؛ با مدیر سامانه تماس بگیرید.");
    }
    Json r;
    r["status"] = "success";
    r["data"] = {{"site_username", st.text(0)}, {"site_password", *password}};
    return json_reply(r);
}

}  // namespace

void add_robot_account_endpoints(EndpointTable& t) {
    t.insert({{"get_robot_config.php", {false, Form::Query, false, get_robot_config}}});
}

}  // namespace server
