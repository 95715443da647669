#include "app/settings/settings.h"

#include "platform/inifile.h"
#include "platform/paths.h"

namespace qv {

namespace {

// Whether the last LoadSettings could read its file: settings that fell back
// to defaults because the file could not be read are not written over it.
bool g_loadedFromReadableFile = true;

bool IsBitRate(int bps) {
  for (int rate : kBitRates)
    if (rate == bps) return true;
  return false;
}

// A value outside what the program can use gives the default, as a missing key does.
void KeepInRange(int& value, int def, int low, int high) {
  if (value < low || value > high) value = def;
}

void KeepBitRate(int& value, int def) {
  if (!IsBitRate(value)) value = def;
}

}  // namespace

TSettings& Settings() {
  static TSettings settings;
  return settings;
}

void LoadSettings() { LoadSettings(DataFile(kSettingsFileName)); }

void LoadSettings(const std::filesystem::path& iniPath) {
  IniFile ini;
  g_loadedFromReadableFile = ini.Load(iniPath);
  TSettings s;  // defaults

  s.Fax = ini.ReadString("User", "Fax", s.Fax);
  s.Name = ini.ReadString("User", "Name", s.Name);
  s.Voice = ini.ReadString("User", "Voice", s.Voice);
  s.Company = ini.ReadString("User", "Company", s.Company);
  s.PrefixDisable = ini.ReadBool("User", "PrefixDisable", s.PrefixDisable);

  s.DialPrefix = ini.ReadString("Dialing", "DialPrefix", s.DialPrefix);
  s.DialAttempts = ini.ReadInteger("Dialing", "DialAttempts", s.DialAttempts);
  s.RetryWait = ini.ReadInteger("Dialing", "RetryWait", s.RetryWait);
  s.BlindDial = ini.ReadBool("Dialing", "BlindDial", s.BlindDial);
  s.IgnoreBusy = ini.ReadBool("Dialing", "IgnoreBusy", s.IgnoreBusy);
  s.ToneOrPulse = ini.ReadInteger("Dialing", "ToneOrPulse", s.ToneOrPulse);
  s.Timeout = ini.ReadInteger("Dialing", "Timeout", s.Timeout);
  s.ECM = ini.ReadBool("Dialing", "ECM", s.ECM);

  s.ComPort = ini.ReadInteger("Modem", "ComPort", s.ComPort);
  s.InitString = ini.ReadString("Modem", "InitString", s.InitString);
  s.FaxClass = ini.ReadInteger("Modem", "FaxClass", s.FaxClass);
  s.MaximumBPS = ini.ReadInteger("Modem", "MaximumBPS", s.MaximumBPS);
  // The receive side defaults to the send side's values.
  s.InitStringReceive = ini.ReadString("Modem", "InitStringReceive", s.InitString);
  s.FaxClassReceive = ini.ReadInteger("Modem", "FaxClassReceive", s.FaxClass);
  s.MaximumBPSReceive = ini.ReadInteger("Modem", "MaximumBPSReceive", s.MaximumBPS);

  s.ResettingString = ini.ReadString("Resetting", "String", s.ResettingString);
  s.ResettingAfterString = ini.ReadString("Resetting", "AfterString", s.ResettingAfterString);

  s.AtStartup = ini.ReadBool("Receive", "AtStartup", s.AtStartup);
  s.Wav = ini.ReadString("Receive", "Wav", s.Wav);
  s.AnswerOnRing = ini.ReadInteger("Receive", "AnswerOnRing", s.AnswerOnRing);
  s.ECMReceive = ini.ReadBool("Receive", "ECMReceive", s.ECM);
  s.PrintOnReceipt = ini.ReadBool("Receive", "PrintOnReceipt", s.PrintOnReceipt);
  s.PrintOnReceiptPrinter = ini.ReadString("Receive", "PrintOnReceiptPrinter", s.PrintOnReceiptPrinter);

  s.HintsOn = ini.ReadBool("Hints", "On", s.HintsOn);

  const TSettings def;
  KeepInRange(s.DialAttempts, def.DialAttempts, 0, 99);  // 0 redials without limit
  KeepInRange(s.RetryWait, def.RetryWait, 0, 24 * 3600);
  KeepInRange(s.ToneOrPulse, def.ToneOrPulse, 0, 1);
  KeepInRange(s.Timeout, def.Timeout, 1, 24 * 3600);
  KeepInRange(s.ComPort, def.ComPort, -1, 5);
  KeepInRange(s.FaxClass, def.FaxClass, 0, 3);
  KeepInRange(s.FaxClassReceive, s.FaxClass, 0, 3);
  KeepBitRate(s.MaximumBPS, def.MaximumBPS);
  KeepBitRate(s.MaximumBPSReceive, s.MaximumBPS);
  KeepInRange(s.AnswerOnRing, def.AnswerOnRing, 1, 255);

  Settings() = s;
}

bool SaveSettings() { return SaveSettings(DataFile(kSettingsFileName)); }

bool SaveSettings(const std::filesystem::path& iniPath) {
  if (!g_loadedFromReadableFile) return false;
  const TSettings& s = Settings();
  IniFile ini(iniPath);  // current content, so that foreign sections and keys stay

  ini.WriteString("User", "Fax", s.Fax);
  ini.WriteString("User", "Name", s.Name);
  ini.WriteString("User", "Voice", s.Voice);
  ini.WriteString("User", "Company", s.Company);
  ini.WriteBool("User", "PrefixDisable", s.PrefixDisable);

  ini.WriteString("Dialing", "DialPrefix", s.DialPrefix);
  ini.WriteInteger("Dialing", "DialAttempts", s.DialAttempts);
  ini.WriteInteger("Dialing", "RetryWait", s.RetryWait);
  ini.WriteBool("Dialing", "BlindDial", s.BlindDial);
  ini.WriteBool("Dialing", "IgnoreBusy", s.IgnoreBusy);
  ini.WriteInteger("Dialing", "ToneOrPulse", s.ToneOrPulse);
  ini.WriteInteger("Dialing", "Timeout", s.Timeout);
  ini.WriteBool("Dialing", "ECM", s.ECM);

  ini.WriteInteger("Modem", "ComPort", s.ComPort);
  ini.WriteString("Modem", "InitString", s.InitString);
  ini.WriteInteger("Modem", "FaxClass", s.FaxClass);
  ini.WriteInteger("Modem", "MaximumBPS", s.MaximumBPS);
  ini.WriteString("Modem", "InitStringReceive", s.InitStringReceive);
  ini.WriteInteger("Modem", "FaxClassReceive", s.FaxClassReceive);
  ini.WriteInteger("Modem", "MaximumBPSReceive", s.MaximumBPSReceive);

  ini.WriteString("Resetting", "String", s.ResettingString);
  ini.WriteString("Resetting", "AfterString", s.ResettingAfterString);

  ini.WriteBool("Receive", "AtStartup", s.AtStartup);
  ini.WriteString("Receive", "Wav", s.Wav);
  ini.WriteInteger("Receive", "AnswerOnRing", s.AnswerOnRing);
  ini.WriteBool("Receive", "ECMReceive", s.ECMReceive);
  ini.WriteBool("Receive", "PrintOnReceipt", s.PrintOnReceipt);
  ini.WriteString("Receive", "PrintOnReceiptPrinter", s.PrintOnReceiptPrinter);

  ini.WriteBool("Hints", "On", s.HintsOn);
  ini.WriteString("Version", "Version", kProgramVersion);

  return ini.SaveAs(iniPath);
}

}  // namespace qv
