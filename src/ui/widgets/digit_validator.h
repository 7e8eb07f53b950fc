#pragma once
// The validator of every field that takes only digits: the mobile number, the heram number,
// the price, mileages. A Persian keyboard layout types Persian digits, and some keyboards
// Arabic-Indic ones; all three scripts are accepted by value (Qt's own validators read only
// 0-9 or the locale's own digits). The text stays as typed; the form writes Latin digits when
// it saves (core::latin_digits, core::read_whole_number).

#include <QValidator>

class DigitValidator : public QValidator {
    Q_OBJECT
public:
    enum class Form {
        Digits,       // digits only ("09123456789")
        WholeNumber,  // a leading "+" allowed, and "," or "٬" between digit groups ("4,500,000")
        Clock,        // an hour of at most two digits, optionally ":" and two digits of minutes ("14:30")
    };

    DigitValidator(int max_digits, Form form, QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;

    int max_digits() const { return max_digits_; }
    Form form() const { return form_; }

private:
    int max_digits_;
    Form form_;
};
