#pragma once
// The local test-server switch and the transfer tool's shared port option (PORTNUMBER).
//
// The switch is the file "ipAddress.txt" at the root of the start-up volume ("/"), or at the
// root of the moved state (VUDIZUV_ROOT) when that is set. Its whole text decides: "derivud" or
// "tav" leave the switch off; any other text turns it on and names the test server, whose
// transfer port is 873. Without the file the switch is off and the port is 443.
#include <QString>

namespace localserver {

struct Switch {
  bool on = false;
  QString address;  // the file's text when the switch is on
  QString portArgument = QStringLiteral("--port=443");
};

// Where the switch file is looked for.
QString switchFilePath();
// Reads the file and sets the shared port option; answers what was read.
Switch readSwitch();

// The port option the transfer tool's command lines use, as the last readSwitch() set it.
QString portNumber();
bool isLocalServer();
QString localServerAddress();

}  // namespace localserver
