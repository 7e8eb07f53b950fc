#include "ui/reception/intake_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "core/jalali.h"
#include "core/text.h"
#include "services/reception_record.h"
#include "ui/widgets/digit_validator.h"
#include "ui/shell/messages.h"
#include "ui/shell/form_style.h"
#include "ui/widgets/rtl_paragraphs.h"

namespace intake_form {

namespace {

template <size_t N>
QComboBox* make_combo(QWidget* parent, const std::array<const char*, N>& entries) {
    auto* c = new QComboBox(parent);
    for (const char* e : entries) c->addItem(QString::fromUtf8(e));
    return c;
}

template <size_t N>
QComboBox* make_number_combo(QWidget* parent, const std::array<int, N>& entries) {
    auto* c = new QComboBox(parent);
    for (int e : entries) c->addItem(QString::number(e));
    return c;
}

QFormLayout* new_column() {
    auto* f = new QFormLayout();
    f->setLabelAlignment(Qt::AlignRight);
    f->setVerticalSpacing(6);
    return f;
}

// One exclusive group of radio buttons in a row (no margins, `spacing` apart, then a
// stretch); the first one checked.
QHBoxLayout* radio_row(QButtonGroup* group, std::initializer_list<QRadioButton*> buttons, int spacing) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    group->setExclusive(true);
    for (QRadioButton* rb : buttons) {
        group->addButton(rb);
        row->addWidget(rb);
    }
    (*buttons.begin())->setChecked(true);
    row->addStretch();
    return row;
}

// Hands the wheel over a choice box without focus to the page's scroll area.
class WheelToPage : public QObject {
public:
    explicit WheelToPage(QScrollArea* scroll) : QObject(scroll), scroll_(scroll) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* box = qobject_cast<QWidget*>(watched);
        if (!box || box->hasFocus()) return false;
        QCoreApplication::sendEvent(scroll_->viewport(), event);
        return true;
    }

private:
    QScrollArea* scroll_;
};

}  // namespace

QCheckBox* LightBoxes::value(const QString& key) const {
    const std::string k = key.toStdString();
    for (const auto& [name, box] : *this) {
        if (name == k) return box;
    }
    return nullptr;
}

Page build_page(QWidget* host, bool pinned_foot) {
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(host);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page scrolls by the wheel, its bar and the focus moving into view; it is no stop of
    // its own on the clerk's way through the form with Tab.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    Page page;
    page.container = new QWidget(scroll);
    page.container->setObjectName(QStringLiteral("form_container"));
    page.layout = new QVBoxLayout(page.container);
    page.layout->setSpacing(8);
    page.layout->setContentsMargins(14, 8, 14, 8);
    scroll->setWidget(page.container);
    page.foot = page.layout;
    if (pinned_foot) {
        auto* foot = new QWidget(host);
        foot->setObjectName(QStringLiteral("form_foot"));
        // The page's own background under the buttons, as inside the scroll area.
        foot->setAttribute(Qt::WA_StyledBackground, true);
        foot->setStyleSheet(QStringLiteral("QWidget#form_foot { background-color: #0b1120; }"));
        page.foot = new QVBoxLayout(foot);
        page.foot->setContentsMargins(14, 0, 14, 8);
        page.foot->setSpacing(0);
        outer->addWidget(foot);
    }
    page.scroll = scroll;
    return page;
}

void keep_page_width(const Page& page) {
    if (page.foot == page.layout) return;
    // A dialog is cut to its screen in height, where the page scrolls; never narrower than the
    // page, which has no sideways scrolling (a screen narrower than that is no desk's).
    const int bar = page.scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, page.scroll);
    page.scroll->setMinimumWidth(page.container->minimumSizeHint().width() + bar);
}

void wheel_scrolls_page(const Page& page) {
    auto* filter = new WheelToPage(page.scroll);
    for (QComboBox* box : page.container->findChildren<QComboBox*>()) {
        // The wheel alone gives it no focus, so it cannot start changing the choice either.
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(filter);
    }
}

QGroupBox* build_file_group(QWidget* parent, QWidget* owner, const FileGroupOptions& options, FileFields& f) {
    auto* group = new QGroupBox(QStringLiteral("📋 اطلاعات پرونده و مشخصات پذیرش"), parent);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(10, 10, 10, 8);
    layout->setSpacing(8);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(20);
    QFormLayout* right = new_column();
    QFormLayout* left = new_column();

    f.heram = new QLineEdit(group);
    f.heram->setPlaceholderText(QStringLiteral("شماره هرم"));
    f.heram->setValidator(new DigitValidator(9, DigitValidator::Form::WholeNumber, f.heram));
    f.vin = new QLineEdit(group);
    f.vin->setPlaceholderText(QStringLiteral("شناسه شاسی (VIN)"));
    f.name = new QLineEdit(group);
    f.name->setPlaceholderText(QStringLiteral("نام و نام خانوادگی مشتری"));
    f.fuel = make_number_combo(group, reception::FUEL_STEPS);
    f.service_group = new QButtonGroup(owner);
    f.service_normal = new QRadioButton(QStringLiteral("عادی"), group);
    f.service_first = new QRadioButton(QStringLiteral("اولیه"), group);
    QHBoxLayout* service_row = radio_row(f.service_group, {f.service_normal, f.service_first}, 12);
    f.delivery_date = new QLineEdit(group);
    f.delivery_date->setInputMask(QStringLiteral("0000/00/00"));
    f.delivery_date->setPlaceholderText(QStringLiteral("1403/01/01"));
    f.price = new QLineEdit(group);
    f.price->setPlaceholderText(options.price_placeholder);
    if (options.price_validator)
        f.price->setValidator(new DigitValidator(9, DigitValidator::Form::WholeNumber, f.price));
    f.gender = make_combo(group, reception::GENDERS);
    f.age = make_combo(group, reception::AGE_RANGES);

    right->addRow(QStringLiteral("شماره هرم:"), f.heram);
    right->addRow(QStringLiteral("شناسه شاسی (VIN):"), f.vin);
    right->addRow(QStringLiteral("نام مشتری:"), f.name);
    right->addRow(QStringLiteral("سوخت (%):"), f.fuel);
    right->addRow(QStringLiteral("نوع سرویس:"), service_row);
    right->addRow(QStringLiteral("تاریخ تحویل:"), f.delivery_date);
    right->addRow(QStringLiteral("مبلغ برآوردی:"), f.price);
    right->addRow(QStringLiteral("جنسیت:"), f.gender);
    right->addRow(QStringLiteral("بازه سنی:"), f.age);

    f.mobile = new QLineEdit(group);
    f.mobile->setPlaceholderText(QStringLiteral("مثلاً 09123456789"));
    f.mobile->setValidator(new DigitValidator(11, DigitValidator::Form::Digits, f.mobile));
    f.wheels = make_number_combo(group, reception::WHEEL_STEPS);
    f.car_type_group = new QButtonGroup(owner);
    f.car_normal = new QRadioButton(QStringLiteral("عادی"), group);
    f.car_campaign = new QRadioButton(QStringLiteral("کمپین"), group);
    f.car_accident = new QRadioButton(QStringLiteral("تصادفی"), group);
    f.car_rescue = new QRadioButton(QStringLiteral("امداد"), group);
    QHBoxLayout* car_row =
        radio_row(f.car_type_group, {f.car_normal, f.car_campaign, f.car_accident, f.car_rescue}, 10);
    f.delivery_time = new QLineEdit(group);
    // The hour, optionally with minutes ("14:30"); digits of the three scripts.
    f.delivery_time->setValidator(new DigitValidator(4, DigitValidator::Form::Clock, f.delivery_time));
    f.delivery_time->setPlaceholderText(QStringLiteral("ساعت"));
    f.repair_type = make_combo(group, reception::REPAIR_TYPES);
    f.appointment_type = make_combo(group, reception::APPOINTMENT_TYPES);
    f.education = make_combo(group, reception::EDUCATIONS);

    left->addRow(QStringLiteral("شماره موبایل:"), f.mobile);
    left->addRow(QStringLiteral("سلامت چرخ (%):"), f.wheels);
    left->addRow(QStringLiteral("دسته‌بندی خودرو:"), car_row);
    left->addRow(QStringLiteral("ساعت تحویل:"), f.delivery_time);
    left->addRow(QStringLiteral("نوع تعمیرات:"), f.repair_type);
    left->addRow(QStringLiteral("نوع نوبت:"), f.appointment_type);
    left->addRow(QStringLiteral("سطح تحصیلات:"), f.education);
    if (options.mileage_field) {
        f.mileage = new QLineEdit(group);
        f.mileage->setPlaceholderText(QStringLiteral("کیلومتر فعلی خودرو"));
        f.mileage->setValidator(new DigitValidator(9, DigitValidator::Form::WholeNumber, f.mileage));
        left->addRow(QStringLiteral("کیلومتر فعلی:"), f.mileage);
    }

    // Right to left: the first form column stands on the right.
    columns->addLayout(right);
    columns->addLayout(left);
    layout->addLayout(columns);

    auto* description_row = new QFormLayout();
    description_row->setContentsMargins(0, 4, 0, 0);
    description_row->setLabelAlignment(Qt::AlignRight);
    f.description = new QPlainTextEdit(group);
    f.description->setPlaceholderText(
        QStringLiteral("توضیحات تکمیلی، ایرادات اعلامی مشتری یا ملاحظات خاص..."));
    // Its height is fixed here and nowhere else: the forms' sheet sets no minimum height on
    // text boxes, which would override it as soon as the page has to scroll.
    f.description->setFixedHeight(45);
    // Tab and Shift+Tab move on to the next control, as in every other field of the form.
    f.description->setTabChangesFocus(true);
    // Its paragraphs run right to left, so Persian text and the placeholder start at the right.
    rtl_paragraphs::apply(f.description);
    description_row->addRow(QStringLiteral("توضیحات و ایرادات:"), f.description);
    // The name the limit's warning gives it.
    f.description->setAccessibleName(QStringLiteral("توضیحات"));
    f.description_count = new QLabel(group);
    f.description_count->setObjectName(QStringLiteral("lbl_description_count"));
    description_row->addRow(new QLabel(group), f.description_count);
    const int count_row = description_row->rowCount() - 1;
    description_row->setRowVisible(count_row, false);
    QPlainTextEdit* description = f.description;
    QLabel* count = f.description_count;
    QObject::connect(
        description, &QPlainTextEdit::textChanged, count, [description, count, description_row, count_row] {
            const int n = text_length(description->toPlainText());
            constexpr int limit = reception::MAX_TEXT_CHARS;
            description_row->setRowVisible(count_row, n >= limit * 9 / 10);
            count->setText(core::persian_digits(QStringLiteral("%1 از %2 نویسه").arg(n).arg(limit)));
            count->setStyleSheet(n > limit ? QStringLiteral("color: #f87171; font-weight: 700;")
                                           : QStringLiteral("color: #94a3b8;"));
        });
    layout->addLayout(description_row);
    return group;
}

QGroupBox* build_lights_group(QWidget* parent, LightBoxes& out) {
    auto* group = new QGroupBox(QString::fromUtf8(reception::WARNING_LIGHTS_GROUP_TITLE), parent);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(10, 10, 10, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int n = 0;
    for (const reception::WarningLight& light : reception::WARNING_LIGHTS) {
        auto* box = new QCheckBox(QString::fromUtf8(light.label), group);
        box->setCursor(Qt::PointingHandCursor);
        grid->addWidget(box, n / 6, n % 6);
        out.emplace_back(light.key, box);
        ++n;
    }
    // One height for all twelve tiles: each emoji comes from the emoji font at its own
    // height, and the tallest decides (measured with the forms' sheet in force).
    int height = 0;
    for (const auto& [key, box] : out) {
        box->ensurePolished();
        height = std::max(height, box->sizeHint().height());
    }
    for (const auto& [key, box] : out) box->setFixedHeight(height);
    return group;
}

void set_combo_value(QComboBox* combo, const QString& value_text, const QString& fallback) {
    const QString wanted = value_text.isEmpty() ? fallback : value_text;
    int index = combo->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && !fallback.isEmpty())
        index = combo->findText(fallback, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) combo->setCurrentIndex(index);
}

QString field_name(QWidget* field) {
    for (QWidget* w = field->parentWidget(); w; w = w->parentWidget()) {
        for (QFormLayout* form : w->findChildren<QFormLayout*>()) {
            if (auto* label = qobject_cast<QLabel*>(form->labelForField(field))) {
                QString name = label->text().trimmed();
                if (name.endsWith(u':')) name.chop(1);
                return name;
            }
        }
    }
    return field->accessibleName();
}

void show_field(QWidget* field) {
    for (QWidget* w = field->parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            // The page may not have been laid out since it last changed.
            if (QWidget* page = scroll->widget(); page && page->layout()) page->layout()->activate();
            scroll->ensureWidgetVisible(field, 20, 20);
            break;
        }
    }
    field->setFocus(Qt::OtherFocusReason);
}

bool fields_readable(QWidget* form, std::initializer_list<ReadableField> fields) {
    for (const ReadableField& f : fields) {
        const QString text = f.field->text().trimmed();
        const bool readable = f.reading == Reading::WholeNumber
                                  ? text.isEmpty() || core::read_whole_number(text, true).has_value()
                                  : core::latin_digits(text).has_value();
        if (readable) continue;
        messages::warning(form, QStringLiteral("خطا"),
                          QStringLiteral("«%1» خوانا نیست. لطفاً آن را فقط با رقم وارد کنید.")
                              .arg(field_name(f.field)));
        show_field(f.field);
        return false;
    }
    return true;
}

void regroup_digits(QLineEdit* field, const QString& text, bool& busy) {
    if (busy) return;
    const QString digits = core::collect_digits(text);
    const QString grouped = digits.isEmpty() ? QString() : core::group_thousands(digits);
    if (grouped == text) return;
    const int cursor = field->cursorPosition();
    const int old_length = static_cast<int>(text.size());
    busy = true;
    field->setText(grouped);
    busy = false;
    const int new_length = static_cast<int>(grouped.size());
    field->setCursorPosition(std::clamp(cursor + (new_length - old_length), 0, new_length));
}

int text_length(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

bool texts_within_limit(QWidget* form, std::initializer_list<QWidget*> fields) {
    for (QWidget* field : fields) {
        QString text;
        if (auto* line = qobject_cast<QLineEdit*>(field))
            text = line->text();
        else if (auto* box = qobject_cast<QPlainTextEdit*>(field))
            text = box->toPlainText();
        if (text_length(text.trimmed()) <= reception::MAX_TEXT_CHARS) continue;
        const QString name = field->accessibleName().isEmpty() ? field_name(field) : field->accessibleName();
        messages::warning(
            form, QStringLiteral("خطا"),
            core::persian_digits(
                QStringLiteral("%1 حداکثر %2 نویسه است").arg(name).arg(reception::MAX_TEXT_CHARS)));
        show_field(field);
        return false;
    }
    return true;
}

bool delivery_valid(QWidget* form, QLineEdit* date, QLineEdit* time) {
    const auto refuse = [form](QLineEdit* field, const QString& message) {
        messages::warning(form, QStringLiteral("خطا"), core::persian_digits(message));
        show_field(field);
        return false;
    };
    const QString day_text = core::fold_digits(date->text()).trimmed();
    if (day_text.contains(QRegularExpression(QStringLiteral("[0-9]")))) {
        static const QRegularExpression full(QStringLiteral("^([0-9]{4})/([0-9]{2})/([0-9]{2})$"));
        const QRegularExpressionMatch m = full.match(day_text);
        const QString name = field_name(date);
        if (!m.hasMatch())
            return refuse(
                date,
                QStringLiteral("%1 کامل نیست: سال، ماه و روز را به شکل 1403/01/01 وارد کنید.").arg(name));
        const int year = m.captured(1).toInt();
        const int month = m.captured(2).toInt();
        const int day = m.captured(3).toInt();
        if (month < 1 || month > 12)
            return refuse(date, QStringLiteral("ماه در %1 باید از 1 تا 12 باشد.").arg(name));
        const int days = core::jalali_days_in_month(year, month);
        if (days <= 0) return refuse(date, QStringLiteral("سال %1 در %2 درست نیست.").arg(year).arg(name));
        if (!core::is_jalali_date(year, month, day))
            return refuse(date, QStringLiteral("روز در %1 برای ماه %2 سال %3 باید از 1 تا %4 باشد.")
                                    .arg(name)
                                    .arg(month)
                                    .arg(year)
                                    .arg(days));
    }
    const QString clock = core::fold_digits(time->text()).trimmed();
    if (!clock.isEmpty()) {
        static const QRegularExpression hour_minute(QStringLiteral("^([0-9]{1,2})(?::([0-9]{2}))?$"));
        const QRegularExpressionMatch m = hour_minute.match(clock);
        const bool ok = m.hasMatch() && m.captured(1).toInt() <= 23 &&
                        (m.captured(2).isEmpty() || m.captured(2).toInt() <= 59);
        if (!ok)
            return refuse(time,
                          QStringLiteral("%1 باید از 0 تا 23 باشد، با دقیقه یا بدون آن (مثلاً 14 یا 14:30).")
                              .arg(field_name(time)));
    }
    return true;
}

QString folded_vin(const QString& typed) {
    QString out = core::fold_digits(typed.trimmed());
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z') c = c.toUpper();
    return out;
}

bool vin_confirmed(QWidget* form, QLineEdit* vin) {
    const QString folded = folded_vin(vin->text());
    if (folded != vin->text()) vin->setText(folded);
    static const QRegularExpression chassis(QStringLiteral("^[A-Z0-9]{17}$"));
    if (chassis.match(folded).hasMatch()) return true;
    const auto answer = messages::question(form, QStringLiteral("شماره شاسی"),
                                           QStringLiteral("شماره شاسی ۱۷ کاراکتر نیست؛ ذخیره شود؟"),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) return true;
    show_field(vin);
    return false;
}

void FreshState::capture(QWidget* root) {
    lines_.clear();
    texts_.clear();
    combos_.clear();
    checks_.clear();
    for (QLineEdit* e : root->findChildren<QLineEdit*>()) {
        // A combo box's own line edit follows its entry.
        if (qobject_cast<QComboBox*>(e->parentWidget())) continue;
        lines_.emplace_back(e, e->text());
    }
    for (QPlainTextEdit* t : root->findChildren<QPlainTextEdit*>()) texts_.emplace_back(t, t->toPlainText());
    for (QComboBox* c : root->findChildren<QComboBox*>()) combos_.emplace_back(c, c->currentIndex());
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isCheckable()) checks_.emplace_back(b, b->isChecked());
}

void FreshState::restore() const {
    for (const auto& [e, text] : lines_) e->setText(text);
    for (const auto& [t, text] : texts_) t->setPlainText(text);
    for (const auto& [c, index] : combos_) c->setCurrentIndex(index);
    // In an exclusive group a check is taken off only by checking another button: the buttons
    // that were unchecked are unchecked first where they can be, then the checked ones set.
    for (const auto& [b, checked] : checks_) {
        const bool exclusive = (b->group() && b->group()->exclusive()) || b->autoExclusive();
        if (!checked && !exclusive) b->setChecked(false);
    }
    for (const auto& [b, checked] : checks_)
        if (checked) b->setChecked(true);
}

void FreshState::watch(QObject* context, const std::function<void()>& changed) const {
    for (const auto& entry : lines_) QObject::connect(entry.first, &QLineEdit::textChanged, context, changed);
    for (const auto& entry : texts_)
        QObject::connect(entry.first, &QPlainTextEdit::textChanged, context, changed);
    for (const auto& entry : combos_)
        QObject::connect(entry.first, &QComboBox::currentIndexChanged, context, changed);
    for (const auto& entry : checks_)
        QObject::connect(entry.first, &QAbstractButton::toggled, context, changed);
}

QHBoxLayout* build_action_row(QPushButton* save, QPushButton* cancel) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    row->addStretch();
    // Return presses a focused button, as Space does, also outside a dialog.
    save->setAutoDefault(true);
    cancel->setAutoDefault(true);
    save->setMinimumWidth(210);
    save->setFixedHeight(38);
    save->setCursor(Qt::PointingHandCursor);
    save->setStyleSheet(QString::fromUtf8(form_style::SAVE_BUTTON_STYLE));
    cancel->setMinimumWidth(130);
    cancel->setFixedHeight(38);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(QString::fromUtf8(form_style::CANCEL_BUTTON_STYLE));
    row->addWidget(save);
    row->addWidget(cancel);
    return row;
}

}  // namespace intake_form
