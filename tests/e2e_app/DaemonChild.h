#pragma once
// The built daemon as a child of an end-to-end test, beside the main application under test.
#include <QProcess>

namespace e2e {

// Starts bin/VudizuvDaemon with its errors on the test's own; false when it did not start.
bool startDaemon(QProcess& daemon);
// Ends it as a log-out does (SIGTERM), and kills it when it has not ended after 20 s.
void stopDaemon(QProcess& daemon);

}  // namespace e2e
