// The user's settings: one process-wide set of values held between start and
// exit, read from and written to QV.INI in the data home.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

struct TSettings {
  // [User]
  std::string Fax;      // own fax number, also the station identifier sent
  std::string Name;     // sender's name
  std::string Voice;    // sender's voice number
  std::string Company;  // sender's company
  bool PrefixDisable = false;
  // [Dialing]
  std::string DialPrefix;
  int DialAttempts = 3;
  int RetryWait = 60;
  bool BlindDial = false;
  bool IgnoreBusy = false;
  int ToneOrPulse = 0;  // 0 tone, 1 pulse
  int Timeout = 60;
  bool ECM = false;
  // [Modem]
  int ComPort = -1;  // 0 = COM1 ... 5 = COM6; -1 marks a first run
  std::string InitString;
  int FaxClass = 1;  // 0 auto detect, 1 Class 1, 2 Class 2, 3 Class 2.0
  int MaximumBPS = 9600;
  std::string InitStringReceive;
  int FaxClassReceive = 1;
  int MaximumBPSReceive = 9600;
  // [Resetting]
  std::string ResettingString;
  std::string ResettingAfterString;
  // [Receive]
  bool AtStartup = false;
  std::string Wav;
  int AnswerOnRing = 1;
  bool ECMReceive = false;
  bool PrintOnReceipt = false;
  std::string PrintOnReceiptPrinter = "Default Windows Printer";
  // [Hints]
  bool HintsOn = true;
};

inline constexpr const char* kProgramVersion = "2.9f";
inline constexpr const char* kSettingsFileName = "QV.INI";
inline constexpr const char* kDefaultPrinterName = "Default Windows Printer";

// The process-wide settings.
TSettings& Settings();

// Reads every key of QV.INI (in the data home, or `iniPath`) into Settings().
// A missing, empty or unreadable file, or an unusable value (not a number, or
// outside what the program can use: FaxClass 9, MaximumBPS 1234, AnswerOnRing
// 0, negative waits), gives the default.
void LoadSettings();
void LoadSettings(const std::filesystem::path& iniPath);
// Writes every key from Settings(); the file's other sections and keys stay.
// False when the file cannot be written, and when the last LoadSettings found
// the file there but could not read it (the defaults it gave are not written
// over the user's file).
bool SaveSettings();
bool SaveSettings(const std::filesystem::path& iniPath);

// The bit rates the program offers, in list order (positions 0..5).
inline constexpr int kBitRates[] = {2400, 4800, 7200, 9600, 12000, 14400};

}  // namespace qv
