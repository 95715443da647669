// The few modem commands the program sends itself, outside a fax session:
// open the port, check that a modem answers, send a reset string.  Receive
// mode, the send window and the modem tools use them.
#pragma once

#include <QString>
#include <string>

namespace qv {

class TQvComPort;

// Opens the port.  False with Message = "Unable to open the specified
// communications port( Com<n> )" CR "Error message: <text>" when it fails.
bool OpenFaxPort(TQvComPort& port, QString& message);
// "AT" CR and about one second (18 ticks) for "OK"; any failure gives false.
bool ModemResponds(TQvComPort& port);
// Sends `command` CR and waits about two seconds (36 ticks) for "OK".  A
// command without "AT" (in any case) gets the prefix, in `command` itself,
// so that the caller's setting keeps it.  Any failure gives false.
bool SendModemCommand(TQvComPort& port, std::string& command);

}  // namespace qv
