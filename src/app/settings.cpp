#include "app/settings.h"

#include "platform/inifile.h"
#include "platform/paths.h"

namespace qv {

TSettings& Settings() {
  static TSettings settings;
  return settings;
}

void LoadSettings() { LoadSettings(DataFile(kSettingsFileName)); }

void LoadSettings(const std::filesystem::path& iniPath) {
  const IniFile ini(iniPath);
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

  Settings() = s;
}

bool SaveSettings() { return SaveSettings(DataFile(kSettingsFileName)); }

bool SaveSettings(const std::filesystem::path& iniPath) {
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
