// INI files (sections in square brackets, key=value lines) read and written the
// way the program's settings, placements and print options expect.  The file is
// kept as its own lines: a save rewrites only the lines of the keys that were
// written or the sections that were erased, so every other section, key, comment
// and line ending stays byte for byte.  Section and key names match without regard
// to ASCII case; where a key is written twice the first one counts.
//
// Several programs keep keys in one file (the program its settings, placements
// and print options; the virtual line its [Ports] entry), so a save changes
// only the keys this object wrote or deleted and the sections it erased: it
// reads the file as it is on disk at that moment, applies those edits and
// writes the result through a temporary file and a rename, keeping the file's
// permissions and writing through a symbolic link to its target.  A file that
// exists but could not be read is never saved over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class IniFile {
 public:
  IniFile() = default;
  // Reads the file at once; a missing or unreadable file gives an empty one.
  explicit IniFile(std::filesystem::path path);

  // Reads `path`.  False (and an empty file) when it cannot be read; a file
  // that does not exist reads as empty and counts as read.
  bool Load(const std::filesystem::path& path);
  // False when the file exists but could not be read: such a file is not
  // saved over.
  bool Readable() const { return !unreadable_; }
  // Applies this object's edits to the file as it now is on disk (at its own
  // path, or `path`) and writes it back through a temporary file and a rename,
  // so that a failed write never leaves half a file.  After SetText the whole
  // text is written instead.  False, touching nothing, when the file on disk
  // cannot be read or the new one cannot be written.
  bool Save();
  bool SaveAs(const std::filesystem::path& path);
  // Parses text as if it were a file's content; a later save writes all of it.
  void SetText(std::string text);
  std::string Text() const;

  const std::filesystem::path& Path() const { return path_; }

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::optional<std::string> Value(const std::string& section, const std::string& key) const;

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // A decimal (or $hex / 0x hex) integer within 32 bits; anything else gives `def`.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  // Any non-zero integer counts as true; a value that is not a number gives `def`.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);  // 1 or 0

  // The key names of a section, in file order, first spelling of each.
  std::vector<std::string> ReadSection(const std::string& section) const;
  std::vector<std::string> ReadSections() const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);

  // Parses a whole string as an integer the way ReadInteger does.
  static std::optional<int32_t> ParseInteger(const std::string& text);

 private:
  struct Line {
    std::string text;  // without its line ending
    std::string eol;   // "\n", "\r\n" or "" for a last line without one
  };
  // One change made through this object, replayed onto the file at a save.
  struct Edit {
    enum Kind { kWrite, kDeleteKey, kEraseSection } kind;
    std::string section, key, value;
  };
  void ApplyWrite(const std::string& section, const std::string& key, const std::string& value);
  void ApplyDeleteKey(const std::string& section, const std::string& key);
  void ApplyEraseSection(const std::string& section);
  void Replay(const Edit& e);
  // Index of a section's header line, or npos.
  size_t FindSection(const std::string& section) const;
  // End of a section: index of the next section header or the line count.
  size_t SectionEnd(size_t header) const;
  size_t FindKey(size_t header, const std::string& key) const;
  std::string NewLineEnding() const;

  std::filesystem::path path_;
  std::vector<Line> lines_;
  std::vector<Edit> edits_;
  bool wholeText_ = false;   // SetText: the text is ours to write as it is
  bool unreadable_ = false;  // the file exists but could not be read
};

}  // namespace qv
