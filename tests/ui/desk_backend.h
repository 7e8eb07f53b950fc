#pragma once
// The desk logged in to our real backend: velmaran-server's own code on a fresh SQLite file on
// 127.0.0.1, one operator of the brand "mvm", and the free-customer client the views share.

#include <QtTest>
#include <memory>

#include "server_fixture.h"
#include "services/api_client.h"
#include "services/free_customer_api.h"

namespace desk_testing {

struct DeskBackend {
    std::unique_ptr<server_testing::LiveServer> srv;
    std::unique_ptr<FreeCustomerAPI> client;
    int user_id = 0;

    // Starts the server and logs the desk in (fails the test when it cannot).
    void start() {
        const char* password = "desk-password-1";
        srv = std::make_unique<server_testing::LiveServer>();
        srv->add_user("desk", password, "operator", "mvm");
        qputenv("VELMARAN_API_URL", QByteArray::fromStdString(srv->base_url()));
        const api::LoginCheck check = api::check_login(api::login("desk", password));
        QVERIFY(check.user_id);
        user_id = *check.user_id;
        client = std::make_unique<FreeCustomerAPI>(QString::fromStdString(srv->base_url()), 5);
    }
    void stop() {
        client.reset();
        api::clear_current_user();
        api::set_session_token(QString());
        srv.reset();
    }

    // The first stored reception's and free customer's ids (null when there is none).
    static Json first_reception_id() {
        const auto page = api::fetch_receptions_page(50, 0);
        return page && !page->empty() ? page->front().value("id", Json()) : Json();
    }
    Json first_free_customer_id() const {
        const auto all = client->fetch_all();
        return all && !all->empty() ? all->front().value("id", Json()) : Json();
    }
};

}  // namespace desk_testing
