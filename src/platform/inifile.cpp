#include "platform/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "platform/asciicase.h"
#include "platform/outputfile.h"

namespace qv {

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  const size_t first = s.find_first_not_of(ws);
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(ws);
  return s.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// "[Name]" -> Name; anything else -> nothing.
std::optional<std::string> SectionName(const std::string& line) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// "key=value" -> key; comments and lines without '=' -> nothing.
std::optional<std::string> KeyName(const std::string& line) {
  const std::string t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return std::nullopt;
  const size_t eq = t.find('=');
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  return Trim(t.substr(0, eq));
}

std::string ValueOf(const std::string& line) {
  std::string v = Trim(line.substr(line.find('=') + 1));
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

enum class ReadResult { kRead, kMissing, kFailed };

// The whole file; a file that does not exist is kMissing (and empty).
ReadResult ReadWholeFile(const std::filesystem::path& path, std::string* text) {
  text->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      text->clear();
      return ReadResult::kFailed;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadResult::kRead;
}

// Writes `text` in place of `path` as a whole (see TOutputFile: links are
// written through, permissions kept).
bool ReplaceFile(const std::filesystem::path& path, const std::string& text) {
  TOutputFile out;
  if (out.Create(path.string()) != 0) return false;
  const int fd = ::open(out.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  return ok && out.Commit() == 0;
}

// Line breaks inside a value would split it into lines of its own.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) { Load(path); }

bool IniFile::Load(const std::filesystem::path& path) {
  path_ = path;
  edits_.clear();
  wholeText_ = false;
  std::string text;
  const ReadResult result = ReadWholeFile(path, &text);
  unreadable_ = result == ReadResult::kFailed;
  SetText(std::move(text));
  wholeText_ = false;
  return result != ReadResult::kFailed;
}

void IniFile::SetText(std::string text) {
  wholeText_ = true;
  edits_.clear();
  lines_.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.text = text.substr(pos);
      pos = text.size();
    } else {
      size_t end = nl;
      line.eol = "\n";
      if (end > pos && text[end - 1] == '\r') {
        --end;
        line.eol = "\r\n";
      }
      line.text = text.substr(pos, end - pos);
      pos = nl + 1;
    }
    lines_.push_back(std::move(line));
  }
}

std::string IniFile::Text() const {
  std::string out;
  for (const Line& l : lines_) out += l.text + l.eol;
  return out;
}

bool IniFile::Save() { return SaveAs(path_); }

bool IniFile::SaveAs(const std::filesystem::path& path) {
  if (path.empty()) return false;
  const bool own = path == path_;
  if (wholeText_) {
    if (!ReplaceFile(path, Text())) return false;
    if (own) unreadable_ = false;
    return true;
  }
  if (own && unreadable_) return false;
  // The file as it is now, with this object's edits on top.
  IniFile current;
  std::string text;
  if (ReadWholeFile(path, &text) == ReadResult::kFailed) return false;
  current.SetText(std::move(text));
  for (const Edit& e : edits_) current.Replay(e);
  if (!ReplaceFile(path, current.Text())) return false;
  if (own) {
    lines_ = std::move(current.lines_);
    edits_.clear();
  }
  return true;
}

void IniFile::Replay(const Edit& e) {
  switch (e.kind) {
    case Edit::kWrite: ApplyWrite(e.section, e.key, e.value); break;
    case Edit::kDeleteKey: ApplyDeleteKey(e.section, e.key); break;
    case Edit::kEraseSection: ApplyEraseSection(e.section); break;
  }
}

size_t IniFile::FindSection(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (auto name = SectionName(lines_[i].text); name && SameName(*name, section)) return i;
  }
  return npos;
}

size_t IniFile::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && !SectionName(lines_[i].text)) ++i;
  return i;
}

size_t IniFile::FindKey(size_t header, const std::string& key) const {
  if (header == npos) return npos;
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    if (auto name = KeyName(lines_[i].text); name && SameName(*name, key)) return i;
  }
  return npos;
}

std::string IniFile::NewLineEnding() const {
  for (const Line& l : lines_)
    if (!l.eol.empty()) return l.eol;
  return "\n";
}

bool IniFile::SectionExists(const std::string& section) const { return FindSection(section) != npos; }

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  return FindKey(FindSection(section), key) != npos;
}

std::optional<std::string> IniFile::Value(const std::string& section, const std::string& key) const {
  const size_t at = FindKey(FindSection(section), key);
  if (at == npos) return std::nullopt;
  return ValueOf(lines_[at].text);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  return Value(section, key).value_or(def);
}

std::optional<int32_t> IniFile::ParseInteger(const std::string& raw) {
  const std::string text = Trim(raw);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * base + digit;
    if (value > int64_t{std::numeric_limits<uint32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // Hex values may spell a negative number in 32 bits ($FFFFFFFF = -1).
  if (base == 16 && !negative && value > std::numeric_limits<int32_t>::max() &&
      value <= std::numeric_limits<uint32_t>::max())
    value -= int64_t{1} << 32;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
  const auto text = Value(section, key);
  if (!text) return def;
  return ParseInteger(*text).value_or(def);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  ApplyWrite(section, key, value);
  edits_.push_back({Edit::kWrite, section, key, value});
}

void IniFile::ApplyWrite(const std::string& section, const std::string& key, const std::string& value) {
  const std::string name = OneLine(key);
  const std::string line = name + "=" + OneLine(value);
  size_t header = FindSection(section);
  if (header == npos) {
    const std::string eol = NewLineEnding();
    if (!lines_.empty()) {
      if (lines_.back().eol.empty()) lines_.back().eol = eol;
      if (!Trim(lines_.back().text).empty()) lines_.push_back({"", eol});
    }
    lines_.push_back({"[" + OneLine(section) + "]", eol});
    lines_.push_back({line, eol});
    return;
  }
  if (size_t at = FindKey(header, key); at != npos) {
    // Keep the key as it is spelled in the file; replace the value only.
    const std::string& old = lines_[at].text;
    lines_[at].text = old.substr(0, old.find('=')) + "=" + OneLine(value);
    return;
  }
  // New key: after the last non-blank line of the section.
  size_t insert = SectionEnd(header);
  while (insert > header + 1 && Trim(lines_[insert - 1].text).empty()) --insert;
  const std::string eol = NewLineEnding();
  if (lines_[insert - 1].eol.empty()) lines_[insert - 1].eol = eol;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), Line{line, eol});
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  const size_t header = FindSection(section);
  if (header == npos) return keys;
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    auto name = KeyName(lines_[i].text);
    if (!name) continue;
    bool seen = false;
    for (const std::string& k : keys) seen = seen || SameName(k, *name);
    if (!seen) keys.push_back(*name);
  }
  return keys;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> sections;
  for (const Line& l : lines_) {
    auto name = SectionName(l.text);
    if (!name) continue;
    bool seen = false;
    for (const std::string& s : sections) seen = seen || SameName(s, *name);
    if (!seen) sections.push_back(*name);
  }
  return sections;
}

void IniFile::EraseSection(const std::string& section) {
  ApplyEraseSection(section);
  edits_.push_back({Edit::kEraseSection, section, {}, {}});
}

void IniFile::ApplyEraseSection(const std::string& section) {
  // Every copy of the section goes, header and lines.
  for (size_t header = FindSection(section); header != npos; header = FindSection(section)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
  }
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  ApplyDeleteKey(section, key);
  edits_.push_back({Edit::kDeleteKey, section, key, {}});
}

void IniFile::ApplyDeleteKey(const std::string& section, const std::string& key) {
  const size_t at = FindKey(FindSection(section), key);
  if (at != npos) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace qv
