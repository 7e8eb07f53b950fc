#pragma once
// Robot reports on the user-interface thread, never inside a blocking backend call: a
// worker's report that arrives while the thread waits inside such a call (its local event
// loop runs queued signals) would show its box and reload the page in the middle of the
// call, and the call's older reply would then overwrite what the report showed. Such a report
// is held and delivered, in order, once the outermost call has returned.

#include <QObject>
#include <functional>

namespace report_gate {

// Runs `report` now when the user-interface thread is inside no blocking backend call;
// otherwise after the outermost one has returned and control is back in the event loop.
// Reports keep their order. A report whose `context` is gone by then is dropped.
void deliver(QObject* context, std::function<void()> report);

// Reports held now (for tests and the log).
int held();

}  // namespace report_gate
