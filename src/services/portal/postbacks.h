#pragma once
// The portal's postbacks as the robot waits for them. A WebForms page posts back in two ways:
// a full postback (the form is posted and a new document comes), and, on a page with the
// framework's partial rendering (its PageRequestManager), an asynchronous postback that
// replaces a panel of the same document. A watcher script in the page counts both; the robot
// takes a probe before an action, then waits until what the action started has ended: the
// new document's DOM, or the asynchronous request's end (with its error, when it had one).
// A postback the framework answered with its error page ends the flow: PortalRefusedError.

#include <QString>
#include <functional>
#include <stdexcept>
#include <vector>

#include "browser/browser.h"

namespace portal {

// The portal refused a postback: its error page (HTTP status and title), or the error an
// asynchronous postback ended with.
class PortalRefusedError : public std::runtime_error {
public:
    PortalRefusedError(int status, const QString& title);
    int status;
    QString title;
};

// What the page had posted back when an action started.
struct PostbackProbe {
    std::string token;  // the document's mark; another one means a new document came
    long long submits = 0;
    long long begun = 0;
};
// Installs the watcher in the current document (again after every new document) and reads it.
PostbackProbe postback_probe(browser::Page* page);

enum class PostbackKind { None, Full, Partial };
// Waits until the postback started since the probe has ended: a new document at
// DOM-content-loaded, or the asynchronous request's end. None when nothing started within the
// limit (no error). PortalRefusedError when the portal answered with its error page (status
// 500 or above) or the asynchronous request ended in an error.
PostbackKind wait_postback_end(browser::Page* page, const PostbackProbe& probe, int timeout_ms);

// When the action that the probe came before started a postback, waits for its end (limit
// POSTBACK_TIMEOUT). True when there was one. `first`: a last part of that action, a script
// expression run in the same exchange as the first question, and only while the page shows
// the probe's document.
bool settle_postback(browser::Page* page, const PostbackProbe& probe, const QString& first = {});

// Moves the focus out of the field, so that its "change" (and an AutoPostBack of it) comes
// now, and waits for the postback that starts.
void commit_field(browser::Page* page, const QString& selector);

// ---- values that must survive the stage's postbacks
// What the robot set on a stage, read back just after it was set, so that the portal's own
// formatting of a value counts as set. Before the stage's submit, read_back() reads every one
// again; one that a postback reset is set again, once; one still lost ends the flow with
// "⚠️ مقدار {field} پس از بارگذاری مجدد صفحه حفظ نشد" (std::runtime_error),
// never posted.
class StageValues {
public:
    explicit StageValues(browser::Page* page) : page_(page) {}

    // Fills the field (when the value is not empty) and keeps what it shows then.
    void fill(const QString& selector, const QString& value);
    enum class Kind { Text, Option, Checked, Canvas };
    // Keeps what a field or the canvas shows now (as the portal formatted it), with the way
    // to set it again.
    void keep_current(const QString& selector, Kind kind, std::function<void()> set_again);
    // Keeps a list's option value or a box's or radio button's checked state ("1").
    void keep(const QString& selector, Kind kind, const QString& expected, std::function<void()> set_again);

    // The read-back before the submit, in the order the values were set: the first value
    // found lost is set again (a list again before the fields that its postback may clear),
    // and the page is read again; a value lost a second time ends the flow.
    void read_back();
    void clear() { values_.clear(); }

    // "DDL_TurnType" for "#ctl00_ContentPlaceHolder1_DDL_TurnType", "datepicker0" for "#datepicker0".
    static QString field_name(const QString& selector);

private:
    struct Value {
        QString selector;
        Kind kind;
        QString expected;
        std::function<void()> set_again;
    };
    std::vector<QString> read_all();
    browser::Page* page_;
    std::vector<Value> values_;
};

}  // namespace portal
