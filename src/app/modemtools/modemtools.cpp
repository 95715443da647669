/*
 * Shows the modem search and fax class check forms as modal dialogs, each centred before it runs,
 * and turns their results into questions that offer a new setting. FindModemAndOffer and
 * CheckFaxClassAndOffer each build a port of their own that neither opens by itself nor prompts
 * for a port number. They run the form on that port and pass its result to OfferFoundPort or
 * OfferFaxClass. Those two return the caller's selection unchanged unless the user answers Yes.
 */
#include "app/modemtools/modemtools.h"

#include <exception>

#include "app/modemtools/checkfaxclassform.h"
#include "app/modemtools/findmodemform.h"
#include "fax/components/faxcomponents.h"
#include "fax/port/comport.h"
#include "platform/qt/dialogs.h"

namespace qv {

int FindModem(TQvComPort& port, QWidget* parent) {
  TFindModemForm form(port, parent);
  CentreForm(&form);
  form.exec();
  return form.FoundPort;
}

TFaxClassCheck CheckFaxClass(TQvComPort& port, TQvAbstractFax& sendFax, int portNumber, QWidget* parent) {
  TCheckFaxClassForm form(port, sendFax, portNumber, parent);
  CentreForm(&form);
  form.exec();
  return form.Result;
}

bool ResetModemToFactory(TQvComPort& port) {
  try {
    port.FlushInBuffer();
    port.PutString("AT&F\r");
    // Any exception from the port, such as a port that cannot be opened, ends in false like a
    // missing "OK".
    return port.WaitForString("OK", 36, true, true);
  } catch (const std::exception&) {
    return false;
  }
}

int OfferFoundPort(QWidget* parent, int foundPort, int selectedPort) {
  // No question is asked when no modem was found (-1) or when it was found on the port already
  // selected.
  if (foundPort > 0 && foundPort != selectedPort &&
      AskYesNo(parent, QString("Set Com Port to Com %1").arg(foundPort), "Com Port"))
    return foundPort;
  return selectedPort;
}

int OfferFaxClass(QWidget* parent, const TFaxClassCheck& check, int selectedPosition) {
  // RecommendedClass counts from 0 and list positions from 1, because position 0 is auto detect.
  // For example, a recommendation of 2 (Class 2.0) is offered as position 3 and asks nothing when
  // 3 is already selected.
  if (check.RecommendedClass >= 0 && check.RecommendedClass + 1 != selectedPosition &&
      AskYesNo(parent, "Set fax class as " + check.RecommendedClassText + " ?", "Fax Class"))
    return check.RecommendedClass + 1;
  return selectedPosition;
}

int FindModemAndOffer(QWidget* parent, int selectedPort) {
  TQvComPort port;
  port.SetAutoOpen(false);
  port.SetPromptForPort(false);
  return OfferFoundPort(parent, FindModem(port, parent), selectedPort);
}

int CheckFaxClassAndOffer(QWidget* parent, int portNumber, int selectedPosition) {
  TQvComPort port;
  port.SetAutoOpen(false);
  port.SetPromptForPort(false);
  TQvSendFax fax;
  fax.SetComPort(&port);
  return OfferFaxClass(parent, CheckFaxClass(port, fax, portNumber, parent), selectedPosition);
}

}  // namespace qv
