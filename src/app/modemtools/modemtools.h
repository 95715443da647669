// The modem tools as their callers (the Preferences wizard, the send window)
// use them: each tool opens the caller's port itself, runs once when its
// window shows, leaves the port closed and returns one result that the caller
// offers to apply with the questions below.
#pragma once

#include <QString>

class QWidget;

namespace qv {

class TQvComPort;
class TQvAbstractFax;

// Probes COM1 to COM6 on `port`; the number (1-6) of the first port where a
// modem answered, -1 when none did.  The port's number is left changed: the
// caller puts its own selection back.
int FindModem(TQvComPort& port, QWidget* parent = nullptr);

struct TFaxClassCheck {
  int RecommendedClass = -1;  // 0 Class 1, 1 Class 2, 2 Class 2.0, -1 none
  QString RecommendedClassText;
  bool Class1 = false, Class2 = false, Class20 = false;
};
// Asks the modem on port `portNumber` (1-6) which classes it supports, with
// `sendFax` (a send component bound to `port`) for the query.
TFaxClassCheck CheckFaxClass(TQvComPort& port, TQvAbstractFax& sendFax, int portNumber, QWidget* parent = nullptr);

// "AT&F" CR and about two seconds (36 ticks) for "OK"; any failure gives false.
bool ResetModemToFactory(TQvComPort& port);

// After FindModem: when a modem was found on another port than the selected
// one (1-6), asks "Set Com Port to Com <n>" and gives the port to select
// (the found one on Yes, the selected one otherwise).
int OfferFoundPort(QWidget* parent, int foundPort, int selectedPort);
// After CheckFaxClass: `selectedPosition` is the caller's fax class list
// position (0 auto detect, 1 Class 1, 2 Class 2, 3 Class 2.0); asks
// "Set fax class as <class> ?" when the recommendation differs and gives the
// position to select.
int OfferFaxClass(QWidget* parent, const TFaxClassCheck& check, int selectedPosition);

// The whole round of a window's "Find Modem" button on a port of its own:
// the search, then the question; gives the port (1-6) to select.
int FindModemAndOffer(QWidget* parent, int selectedPort);
// The whole round of a "Check Fax Class" button on port `portNumber`: the
// check, then the question; gives the fax class position to select.
int CheckFaxClassAndOffer(QWidget* parent, int portNumber, int selectedPosition);

}  // namespace qv
