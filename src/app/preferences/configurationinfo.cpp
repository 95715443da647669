/*
 * Gathers a plain-text report on the machine, printers, serial ports, optionally the modem, and
 * the program's saved settings, and shows it in a read-only window with a copy button.
 * BuildConfigurationReport appends bracketed sections line by line; each line is a padded label
 * and a value joined by a tab. The facts come from files under /etc and /proc, Qt's screen, locale
 * and printer queries, and the settings object. The modem part opens the configured port, sends
 * three AT queries and closes it again. Failures to open or talk are caught, so the rest of the
 * report still comes out.
 */
#include "app/preferences/configurationinfo.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextStream>
#include <QVBoxLayout>
#include <exception>
#include <fstream>

#include "app/settings/settings.h"
#include "fax/port/comport.h"
#include "fax/port/posixdispatcher.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"

namespace qv {

namespace {

// The INI file, in the configuration folder, whose Location section supplies the {qvpd} lines.
constexpr char kPrinterHandOver[] = "QVPD.INI";

// The tab separates label and value so columns line up when the report is pasted elsewhere.
QString Line(const QString& label, const QString& value) { return label + '\t' + value; }

QString YesNo(bool b) { return b ? "Yes" : "No"; }

// Grouped by the system locale, e.g. 8589934592 shows as "8,589,934,592" in English.
QString WithSeparators(qint64 n) { return QLocale::system().toString(n); }

// "PRETTY_NAME" of /etc/os-release.
QString Distribution() {
  QFile file("/etc/os-release");
  if (!file.open(QIODevice::ReadOnly)) return "unknown";
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    // Skips the 12 characters of "PRETTY_NAME=" and drops the quotes, so PRETTY_NAME="Example
    // Linux" gives Example Linux.
    if (line.startsWith("PRETTY_NAME=")) return line.mid(12).remove('"');
  }
  return "unknown";
}

QString CpuModel() {
  QFile file("/proc/cpuinfo");
  if (!file.open(QIODevice::ReadOnly)) return {};
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    // Only the first matching line is used; section(':', 1) keeps everything after the first
    // colon.
    if (line.startsWith("model name")) return line.section(':', 1).trimmed();
  }
  return {};
}

// Total and available bytes of a /proc/meminfo pair.
QString MemInfo(const char* totalKey, const char* freeKey) {
  QFile file("/proc/meminfo");
  if (!file.open(QIODevice::ReadOnly)) return {};
  qint64 total = -1, available = -1;
  QTextStream in(&file);
  while (!in.atEnd()) {
    // simplified() turns "MemTotal:    16384 kB" into "MemTotal: 16384 kB", so parts[1] is the kB
    // count, which the factor 1024 turns into bytes.
    const QStringList parts = in.readLine().simplified().split(' ');
    if (parts.size() < 2) continue;
    if (parts[0] == QString(totalKey) + ":") total = parts[1].toLongLong() * 1024;
    if (parts[0] == QString(freeKey) + ":") available = parts[1].toLongLong() * 1024;
  }
  // If either key is absent, the empty result makes the caller leave that line out.
  if (total < 0 || available < 0) return {};
  return WithSeparators(total) + "/" + WithSeparators(available);
}

// The stored numbers 0 to 3 map onto class names; any other value prints as unknown.
QString ClassText(int faxClass) {
  switch (faxClass) {
    case 0: return "AutoDetect";
    case 1: return "Class 1";
    case 2: return "Class 2";
    case 3: return "Class 2.0";
    default: return "unknown";
  }
}

}  // namespace

QString PortAccessText(const std::string& device) {
  struct stat st {};
  // A failed stat is reported as a missing device. Otherwise access checks read and write for this
  // user. On refusal, the device's group is named, or given by number when the group database has
  // no entry.
  if (::stat(device.c_str(), &st) != 0) return "device does not exist";
  if (::access(device.c_str(), R_OK | W_OK) == 0) return "this user may open it";
  const group* g = ::getgrgid(st.st_gid);
  return QString("this user may not open it (join the group \"%1\")")
      .arg(g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid));
}

namespace {

// Who holds the device's UUCP lock file, if anyone.
QString LockHolder(const std::string& device) {
  // The lock file's first word is shown as the holder's process ID; an empty file gives an empty
  // number.
  std::ifstream lock(PortLockFolder() / PortLockFileName(device));
  if (!lock) return "not locked";
  std::string pid;
  lock >> pid;
  return QString("locked by process %1").arg(QString::fromStdString(pid));
}

// The modem's answer to `command`, without the echo and the final OK.
QString Ask(TQvComPort& port, const std::string& command) {
  try {
    // Old input is dropped first, so the reply holds only the answer to this command.
    port.FlushInBuffer();
    port.PutString(command + "\r");
    std::string reply;
    QElapsedTimer timer;
    timer.start();
    // Polls for up to 2000 ms and stops early once OK or ERROR arrives; processEvents keeps the
    // window responsive meanwhile.
    while (timer.elapsed() < 2000) {
      while (port.CharReady()) reply += static_cast<char>(port.GetChar());
      if (reply.find("OK\r") != std::string::npos || reply.find("ERROR") != std::string::npos) break;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QStringList lines;
    // Splitting on runs of CR/LF and dropping blanks, the echo and OK turns "ATI\r\r\nModel
    // 56\r\n\r\nOK\r\n" into "Model 56"; several lines are joined with " / ".
    for (const QString& l : QString::fromLatin1(reply.c_str()).split(QRegularExpression("[\r\n]+"))) {
      const QString t = l.trimmed();
      if (!t.isEmpty() && t != "OK" && t != QString::fromStdString(command)) lines << t;
    }
    return lines.join(" / ");
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

QString BuildConfigurationReport(bool askModem) {
  const TSettings& s = Settings();
  QStringList r;
  r << QLocale::system().toString(QDate::currentDate(), QLocale::LongFormat) << "";
  r << "[Product]" << Line("Program:     ", "Quovaline") << Line("Version:     ", kProgramVersion) << "";

  r << "[Environment]";
  utsname un{};
  const QString kernel = ::uname(&un) == 0 ? QString("%1 %2 %3").arg(un.sysname, un.release, un.machine) : "unknown";
  r << Line("System:      ", Distribution() + ", kernel " + kernel);
  r << Line("CPU:         ", "Processor:  " + CpuModel());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const int depth = screen->depth();
    // The colour count follows the depth; for example, 8 bits gives 1 shifted left by 8, i.e. 256.
    const qint64 colours = depth >= 24 ? 16777216 : depth == 16 ? 65535 : depth == 15 ? 32768 : (qint64{1} << depth);
    r << Line("Video:       ", QString("%1x%2x%3 colors")
                                   .arg(screen->geometry().width())
                                   .arg(screen->geometry().height())
                                   .arg(colours));
    const int dpi = qRound(screen->logicalDotsPerInch());
    // Only 96 and 120 dots per inch get their own wording; any other density is printed as its
    // number.
    r << Line("Font:        ", dpi == 96    ? "Small Fonts in use"
                               : dpi == 120 ? "Large Fonts in use"
                                            : QString("Custom font size in use (%1 dots per inch)").arg(dpi));
  }
  if (const QString phys = MemInfo("MemTotal", "MemAvailable"); !phys.isEmpty()) r << Line("Phys Memory: ", phys);
  if (const QString swap = MemInfo("SwapTotal", "SwapFree"); !swap.isEmpty()) r << Line("Page File:   ", swap);
  const QLocale locale = QLocale::system();
  r << Line("Language:    ", QLocale::languageToString(locale.language()) + "/" + locale.name());
  r << Line("Country:     ", QLocale::territoryToString(locale.territory()));
  r << Line("Date Format: ", locale.dateFormat(QLocale::ShortFormat) + "/" + locale.dateFormat(QLocale::LongFormat));
  r << Line("Time Format: ", locale.timeFormat(QLocale::ShortFormat) + "/" + locale.timeFormat(QLocale::LongFormat));
  r << "";
  r << "[Printers]";
  r << Line("Default:     ", QPrinterInfo::defaultPrinterName().isEmpty() ? "none" : QPrinterInfo::defaultPrinterName());
  for (const QString& name : QPrinterInfo::availablePrinterNames()) r << Line("Printer:     ", name);
  r << "";
  r << "[Ports]";
  // Lists ports 1 to 6, each with its device path, whether this user may open it, and who holds
  // its lock.
  for (uint16_t n = 1; n <= 6; ++n) {
    const std::string device = PortDevicePath(n);
    r << Line(QString("COM%1:        ").arg(n),
              QString::fromStdString(device) + " - " + PortAccessText(device) + ", " + LockHolder(device));
  }

  // What the configured modem says about itself, when its port opens.
  if (askModem) {
    TQvComPort port;
    port.SetAutoOpen(false);
    port.SetPromptForPort(false);
    // Settings store the port zero-based, so ComPort 0 opens COM1; a negative value also falls
    // back to COM1.
    port.SetComNumber(static_cast<uint16_t>(s.ComPort >= 0 ? s.ComPort + 1 : 1));
    bool open = false;
    try {
      port.SetOpen(true);
      // A throw while opening counts as not open, and the modem section is then left out.
      open = port.Open();
    } catch (const std::exception&) {
      open = false;
    }
    if (open) {
      r << "" << "[Modem on COM" + QString::number(port.ComNumber()) + "]" << "";
      r << Line("ATI:                  ", Ask(port, "ATI"));
      r << Line("ATI3:                 ", Ask(port, "ATI3"));
      r << Line("AT+FCLASS=?:          ", Ask(port, "AT+FCLASS=?"));
      // Errors on closing are ignored, since the answers are already in the report.
      try {
        port.SetOpen(false);
      } catch (const std::exception&) {
      }
    }
  }

  r << "" << "[" + QString::fromStdString(DataFile(kSettingsFileName).string()) + "]" << "";
  r << "{general}";
  // Shown one-based, to match the COM numbering of the port list above.
  r << Line("COM Port:             ", QString::number(s.ComPort + 1));
  r << Line("Tone/Pulse:           ", s.ToneOrPulse == 0 ? "Tone" : s.ToneOrPulse == 1 ? "Pulse" : "unknown");
  r << Line("Reset String          ", QString::fromStdString(s.ResettingString));
  r << Line("Post Reset String:    ", QString::fromStdString(s.ResettingAfterString));
  r << "{sending}";
  r << Line("Fax Class:            ", ClassText(s.FaxClass));
  r << Line("Max BPS:              ", QString::number(s.MaximumBPS));
  r << Line("Modem Init:           ", QString::fromStdString(s.InitString));
  r << Line("ECM:                  ", YesNo(s.ECM));
  r << Line("Dial Prefix:          ", QString::fromStdString(s.DialPrefix));
  r << Line("Dial Attempts:        ", QString::number(s.DialAttempts));
  r << Line("Retry Wait:           ", QString::number(s.RetryWait));
  r << Line("Timeout:              ", QString::number(s.Timeout));
  r << Line("Blind Dial:           ", YesNo(s.BlindDial));
  r << Line("Ignore Busy:          ", YesNo(s.IgnoreBusy));
  r << "{receiving}";
  r << Line("Receive Fax Class:    ", ClassText(s.FaxClassReceive));
  r << Line("Receive Max BPS:      ", QString::number(s.MaximumBPSReceive));
  r << Line("Receive Init String:  ", QString::fromStdString(s.InitStringReceive));
  r << Line("Answer On Ring:       ", QString::number(s.AnswerOnRing));
  r << Line("Receive Startup:      ", YesNo(s.AtStartup));
  r << Line("ECM Receive:          ", YesNo(s.ECMReceive));
  r << Line("WAV File:             ", QString::fromStdString(s.Wav));
  r << Line("Print On Receipt:     ", YesNo(s.PrintOnReceipt));
  r << Line("Printer (POR):        ", QString::fromStdString(s.PrintOnReceiptPrinter));
  r << "{misc}";
  r << Line("ShowHint:             ", YesNo(s.HintsOn));
  r << Line("Disable Prefix:       ", YesNo(s.PrefixDisable));
  r << "{qvpd}";
  // A missing file or key shows as "not found" instead of an empty value.
  const IniFile handOver(ConfigFolder() / kPrinterHandOver);
  r << Line("QVPDOUT:              ", QString::fromStdString(handOver.ReadString("Location", "QVOutPath", "not found")));
  r << Line("QVPDEXE:              ", QString::fromStdString(handOver.ReadString("Location", "QVExecutable", "not found")));
  r << Line("Program Path          ", QString::fromStdString(DataHome().string()));
  return r.join('\n');
}

TConfigurationInfo::TConfigurationInfo(QWidget* parent) : QDialog(parent) {
  setObjectName("ConfigurationInfo");
  setWindowTitle("Configuration Information");
  auto* layout = new QVBoxLayout(this);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setMinimumSize(640, 480);
  // The report is built once, so the text does not change while the window stays open.
  Memo->setPlainText(BuildConfigurationReport());
  // Moves the view back to the top after the text is set.
  Memo->moveCursor(QTextCursor::Start);
  layout->addWidget(Memo);
  CopyButton = new QPushButton("Copy to Clipboard", this);
  CopyButton->setObjectName("CopyButton");
  OkButton = new QPushButton("OK", this);
  OkButton->setObjectName("OkButton");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(CopyButton);
  buttons->addWidget(OkButton);
  layout->addLayout(buttons);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CopyButton, &QPushButton::clicked, this, [this] {
    // Copies the whole report, exactly as shown in the memo.
    QApplication::clipboard()->setText(Memo->toPlainText());
    ShowInfo(this, "Information copied to Windows clipboard", "Configuration Information");
  });
}

}  // namespace qv
