#pragma once
// The built daemon as a child of an end-to-end test, beside the main application under test.
#include <QProcess>

namespace e2e {

// The first sign-in schedules a daily backup at an evening hour of the program's choosing, which a
// test run in the evening can reach while it runs. Moves each archived schedule to twelve hours
// from now, out of the test's way; false when there was none or the archive could not be written.
bool moveSchedulesAway();
// Starts bin/VudizuvDaemon with its errors on the test's own; false when it did not start.
bool startDaemon(QProcess& daemon);
// Ends it as a log-out does (SIGTERM), and kills it when it has not ended after 20 s.
void stopDaemon(QProcess& daemon);

}  // namespace e2e
