// Object streams: the objects of a surface written to and read from files
// and memory in the template's component stream form (also what the object
// clipboard holds).  Readers never trust the bytes: a malformed stream stops
// with an error and leaves the objects read before it.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <vector>

namespace qv {

class TGBasePanel;
class TGGraphicControl;
class TGHandle;

// One tagged value of a stream.
struct TStreamValue {
  enum Kind { Int, String, Ident, Bool, Set } kind = Int;
  qint64 i = 0;
  QString s;       // String and Ident
  QStringList set;
  static TStreamValue OfInt(qint64 v) { TStreamValue r; r.kind = Int; r.i = v; return r; }
  static TStreamValue OfString(const QString& v) { TStreamValue r; r.kind = String; r.s = v; return r; }
  static TStreamValue OfIdent(const QString& v) { TStreamValue r; r.kind = Ident; r.s = v; return r; }
  static TStreamValue OfBool(bool v) { TStreamValue r; r.kind = Bool; r.i = v; return r; }
  static TStreamValue OfSet(const QStringList& v) { TStreamValue r; r.kind = Set; r.set = v; return r; }
};

// Reads tagged values and short texts from a stream's bytes; every read
// checks what is left, so truncated input fails instead of overrunning.
class TStreamReader {
 public:
  explicit TStreamReader(const QByteArray& data) : Data_(data) {}
  bool AtEnd() const { return Pos_ >= Data_.size(); }
  qsizetype Pos() const { return Pos_; }
  bool Byte(unsigned char* b);
  bool Peek(unsigned char* b) const;
  bool Bytes(qsizetype n, QByteArray* out);
  bool Signed(int size, qint64* v);
  bool ShortText(QString* s);
  // One tagged value; false with `error` set on an unknown tag or too few bytes.
  bool Value(TStreamValue* v, QString* error);

 private:
  const QByteArray& Data_;
  qsizetype Pos_ = 0;
};

// Writes property entries of one object.
class TObjectWriter {
 public:
  explicit TObjectWriter(QByteArray& out) : Out_(out) {}
  void Property(const char* path, const TStreamValue& v);
  void Int(const char* path, qint64 v) { Property(path, TStreamValue::OfInt(v)); }
  void Str(const char* path, const QString& v) { Property(path, TStreamValue::OfString(v)); }
  void Ident(const char* path, const QString& v) { Property(path, TStreamValue::OfIdent(v)); }
  void Bool(const char* path, bool v) { Property(path, TStreamValue::OfBool(v)); }
  void Set(const char* path, const QStringList& v) { Property(path, TStreamValue::OfSet(v)); }
  void ShortText(const QByteArray& text);
  void Value(const TStreamValue& v);

 private:
  QByteArray& Out_;
};

class TGLabelObjectFiler {
 public:
  static QByteArray StreamObjects(const std::vector<TGGraphicControl*>& objects);
  // Reads a stream onto the surface, each object shifted by `offset`; returns
  // false (with `error`) at the first fault, keeping the objects read so far.
  static bool ReadStream(const QByteArray& data, TGBasePanel* surface, QPoint offset,
                         std::vector<TGGraphicControl*>* made = nullptr, QString* error = nullptr);

  static bool WriteAll(TGBasePanel* surface, const QString& fileName);
  static bool WriteSelection(TGHandle* handle, const QString& fileName);
  static bool WriteObject(TGGraphicControl* obj, const QString& fileName);
  static bool ReadAll(TGBasePanel* surface, const QString& fileName, QString* error = nullptr);
  static bool ReadPasted(TGBasePanel* surface, const QString& fileName, QString* error = nullptr);
  static TGGraphicControl* CloneViaMemory(TGGraphicControl* obj, TGBasePanel* surface);
};

}  // namespace qv
