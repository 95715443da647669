#include "app/receive/modemcommands.h"

#include <exception>

#include "fax/port/comport.h"
#include "platform/asciicase.h"

namespace qv {

namespace {

// Waits for a modem reply with the window's events running, so that the
// program stays responsive and the user can stop receive mode meanwhile.
bool Ask(TQvComPort& port, const std::string& command, int32_t ticks) {
  try {
    port.FlushInBuffer();
    port.PutString(command + "\r");
    return port.WaitForString("OK", ticks, true, true);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool OpenFaxPort(TQvComPort& port, QString& message) {
  try {
    port.SetOpen(true);
    return true;
  } catch (const std::exception& e) {
    message = QString("Unable to open the specified communications port( Com%1 )\rError message: %2")
                  .arg(port.ComNumber())
                  .arg(QString::fromLocal8Bit(e.what()));
    return false;
  }
}

bool ModemResponds(TQvComPort& port) { return Ask(port, "AT", 18); }

bool SendModemCommand(TQvComPort& port, std::string& command) {
  if (AsciiUpper(command).find("AT") == std::string::npos) command = "AT" + command;
  return Ask(port, command, 36);
}

}  // namespace qv
