#include "services/portal/wizard_stages.h"

#include "core/log.h"

namespace portal {

QString service_type_radio(const QString& value) {
    if (value == QStringLiteral("اولیه")) return QStringLiteral("#ctl00_ContentPlaceHolder1_ckAvalie");
    return QStringLiteral("#ctl00_ContentPlaceHolder1_ckServiceadi");
}

QString car_type_radio(const QString& value) {
    if (value == QStringLiteral("تصادفی")) return QStringLiteral("#ctl00_ContentPlaceHolder1_ckTasadofi");
    if (value == QStringLiteral("امداد")) return QStringLiteral("#ctl00_ContentPlaceHolder1_ckEmdad");
    return QStringLiteral("#ctl00_ContentPlaceHolder1_ckAadi");
}

QString level_option(long long level, const QString& otherwise) {
    switch (level) {
        case 25:
            return QStringLiteral("1");
        case 50:
            return QStringLiteral("2");
        case 75:
            return QStringLiteral("3");
        case 100:
            return QStringLiteral("4");
        default:
            return otherwise;
    }
}

const std::vector<LightBox>& light_boxes() {
    static const std::vector<LightBox> lights = {
        {"belt", "ckKamarband"},
        {"airbag", "ckKisehava"},
        {"service", "ckService"},
        {"handbrake", "ckTormozdasti"},
        {"abs", "ckABS"},
        {"tpms", "ckTPMS"},
        {"brake_pad", "ckLent"},
        {"battery", "ckBatri"},
        {"engine_oil", "ckRoghanmotor"},
        {"check_engine", "ckCheck"},
        {"temperature", "ckHararat"},
        {"gearbox", "ckGearbox"},
    };
    return lights;
}

QString light_selector(const LightBox& light) {
    return QString::fromLatin1(CONTROL_PREFIX) + QString::fromLatin1(light.suffix);
}

void fill_if_given(browser::Page* page, const QString& selector, const QString& value) {
    if (!value.isEmpty()) page->fill(selector, value, ELEMENT_TIMEOUT);
}

bool first_visible(browser::Page* page, const QString& selector) {
    return page->count(selector) > 0 && page->is_visible(selector);
}

void select_kept(browser::Page* page, StageValues& kept, const QString& selector, const QString& option) {
    if (!select_dropdown(page, selector, core::to_json(option))) return;
    kept.keep(selector, StageValues::Kind::Option, option,
              [page, selector, option] { select_dropdown(page, selector, core::to_json(option)); });
}

void check_kept(browser::Page* page, StageValues& kept, const QString& selector) {
    if (!check_checkbox(page, selector)) return;
    kept.keep(selector, StageValues::Kind::Checked, QStringLiteral("1"),
              [page, selector] { check_checkbox(page, selector); });
}

void fill_basic_data(browser::Page* page, const BasicData& data, StageValues& kept) {
    const QString name = QStringLiteral("#ctl00_ContentPlaceHolder1_txtAvarande");
    page->wait_for_selector(name, browser::ElementState::Visible, 30000);
    select_kept(page, kept, FUEL_SELECT, data.fuel_option);
    select_kept(page, kept, TYRE_SELECT, data.tyre_option);
    kept.fill(name, data.customer_name);
    kept.fill(QStringLiteral("#ctl00_ContentPlaceHolder1_txtMobile"), data.mobile);
    kept.fill(QStringLiteral("#ctl00_ContentPlaceHolder1_txtHeram"), data.heram_number);
    if (!data.mileage.isEmpty()) {
        // The portal reformats this field as it is typed into: it is typed, never filled.
        const QString km = QStringLiteral("#ctl00_ContentPlaceHolder1_txtKiloometr");
        const auto type_mileage = [page, km, mileage = data.mileage] {
            browser::ClickOptions click;
            click.timeout_ms = ELEMENT_TIMEOUT;
            page->click(km, click);
            page->press(km, QStringLiteral("Control+A"), ELEMENT_TIMEOUT);
            page->press(km, QStringLiteral("Backspace"), ELEMENT_TIMEOUT);
            page->type(km, mileage, 0, ELEMENT_TIMEOUT);
        };
        type_mileage();
        kept.keep_current(km, StageValues::Kind::Text, type_mileage);
    }
    for (const QString& radio : {data.service_radio, data.car_radio})
        if (select_radio(page, radio))
            kept.keep(radio, StageValues::Kind::Checked, QStringLiteral("1"),
                      [page, radio] { select_radio(page, radio); });
}

void keep_drawing(browser::Page* page, StageValues& kept, const Json& defects) {
    kept.keep_current(QStringLiteral("#myCanvas"), StageValues::Kind::Canvas,
                      [page, defects] { draw_defects_on_canvas(page, defects); });
}

void enter_statements(browser::Page* page, const std::vector<StatementPair>& pairs, bool log_send) {
    logging::info(QStringLiteral("💬 ثبت اظهارات مشتری و نظر کارشناس"));
    const QString add = QStringLiteral("#btnAddEz");
    page->wait_for_selector(add, browser::ElementState::Visible, 20000);
    StageValues kept(page);
    int n = 0;
    for (const auto& [customer, expert] : pairs) {
        ++n;
        // The portal adds an empty row for every press, the first row included.
        if (first_visible(page, add)) {
            force_click(page, add);
            safe_wait(page, 500);
        }
        const QString customer_field = QStringLiteral("#txtEz%1").arg(n);
        if (page->count(customer_field) > 0)
            kept.fill(customer_field, customer.isEmpty() ? QStringLiteral("بازدید شود") : customer);
        const QString expert_field = QStringLiteral("#txtKarshenas%1").arg(n);
        if (page->count(expert_field) > 0)
            kept.fill(expert_field, expert.isEmpty() ? QStringLiteral("تایید شد") : expert);
    }
    kept.read_back();
    if (log_send) logging::info(QStringLiteral("➡️ ارسال اظهارات"));
    const QString send = QStringLiteral("#btnSendEzhar");
    page->wait_for_selector(send, browser::ElementState::Visible, 15000);
    safe_click_postback(page, send);
}

void pass_signature_page(browser::Page* page, bool log_line, const Json& signature) {
    if (log_line) logging::info(QStringLiteral("✍️ عبور از صفحه امضا"));
    const QString next = QStringLiteral("#btnErsal");
    page->wait_for_selector(next, browser::ElementState::Visible, 15000);
    draw_signature_on_canvas(page, signature);
    safe_click_postback(page, next);
}

}  // namespace portal
