// Object streams: list begin, then per object "TPF0", class name, component
// name, tagged property entries and two end markers, then list end.
#include "cover/objectfiler.h"

#include <QFile>
#include <QSaveFile>

#include "cover/basepanel.h"
#include "cover/graphiccontrol.h"
#include "cover/handle.h"

namespace qv {

namespace {

enum : unsigned char {
  vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaString = 6, vaIdent = 7,
  vaFalse = 8, vaTrue = 9, vaSet = 11, vaLString = 12,
};

}  // namespace

bool TStreamReader::Byte(unsigned char* b) {
  if (AtEnd()) return false;
  *b = static_cast<unsigned char>(Data_[Pos_++]);
  return true;
}

bool TStreamReader::Peek(unsigned char* b) const {
  if (AtEnd()) return false;
  *b = static_cast<unsigned char>(Data_[Pos_]);
  return true;
}

bool TStreamReader::Bytes(qsizetype n, QByteArray* out) {
  if (n < 0 || n > Data_.size() - Pos_) return false;
  *out = Data_.mid(Pos_, n);
  Pos_ += n;
  return true;
}

bool TStreamReader::Signed(int size, qint64* v) {
  QByteArray b;
  if (!Bytes(size, &b)) return false;
  quint32 u = 0;
  for (int i = size - 1; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(b[i]);
  if (size == 1) *v = static_cast<qint8>(u);
  else if (size == 2) *v = static_cast<qint16>(u);
  else *v = static_cast<qint32>(u);
  return true;
}

bool TStreamReader::ShortText(QString* s) {
  unsigned char n = 0;
  QByteArray b;
  if (!Byte(&n) || !Bytes(n, &b)) return false;
  *s = QString::fromLatin1(b);
  return true;
}

bool TStreamReader::Value(TStreamValue* v, QString* error) {
  TStreamReader& c = *this;
  unsigned char tag = 0;
  if (!c.Byte(&tag)) {
    *error = QStringLiteral("Stream read error");
    return false;
  }
  bool ok = true;
  switch (tag) {
    case vaInt8: v->kind = TStreamValue::Int; ok = c.Signed(1, &v->i); break;
    case vaInt16: v->kind = TStreamValue::Int; ok = c.Signed(2, &v->i); break;
    case vaInt32: v->kind = TStreamValue::Int; ok = c.Signed(4, &v->i); break;
    case vaString: v->kind = TStreamValue::String; ok = c.ShortText(&v->s); break;
    case vaIdent: v->kind = TStreamValue::Ident; ok = c.ShortText(&v->s); break;
    case vaFalse: case vaTrue: v->kind = TStreamValue::Bool; v->i = tag == vaTrue; break;
    case vaLString: {
      qint64 n = 0;
      QByteArray b;
      ok = c.Signed(4, &n) && c.Bytes(n, &b);
      v->kind = TStreamValue::String;
      v->s = QString::fromLatin1(b);
      break;
    }
    case vaSet: {
      v->kind = TStreamValue::Set;
      for (;;) {
        QString s;
        if (!c.ShortText(&s)) { ok = false; break; }
        if (s.isEmpty()) break;
        v->set << s;
      }
      break;
    }
    default:
      *error = QStringLiteral("Invalid property value");
      return false;
  }
  if (!ok) *error = QStringLiteral("Stream read error");
  return ok;
}

namespace {

bool WriteFile(const QString& fileName, const QByteArray& data) {
  QFile f(fileName);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(data) == data.size();
}

}  // namespace

void TObjectWriter::ShortText(const QByteArray& text) {
  const QByteArray t = text.left(255);
  Out_.append(static_cast<char>(t.size()));
  Out_.append(t);
}

void TObjectWriter::Value(const TStreamValue& v) {
  switch (v.kind) {
    case TStreamValue::Int: {
      int size = 4;
      unsigned char tag = vaInt32;
      if (v.i >= -128 && v.i <= 127) size = 1, tag = vaInt8;
      else if (v.i >= -32768 && v.i <= 32767) size = 2, tag = vaInt16;
      Out_.append(static_cast<char>(tag));
      const quint32 u = static_cast<quint32>(static_cast<qint32>(v.i));
      for (int i = 0; i < size; ++i) Out_.append(static_cast<char>((u >> (8 * i)) & 0xFF));
      break;
    }
    case TStreamValue::String: {
      const QByteArray b = v.s.toLatin1();
      if (b.size() <= 255) {
        Out_.append(static_cast<char>(vaString));
        ShortText(b);
      } else {
        Out_.append(static_cast<char>(vaLString));
        const quint32 n = static_cast<quint32>(b.size());
        for (int i = 0; i < 4; ++i) Out_.append(static_cast<char>((n >> (8 * i)) & 0xFF));
        Out_.append(b);
      }
      break;
    }
    case TStreamValue::Ident:
      Out_.append(static_cast<char>(vaIdent));
      ShortText(v.s.toLatin1());
      break;
    case TStreamValue::Bool:
      Out_.append(static_cast<char>(v.i ? vaTrue : vaFalse));
      break;
    case TStreamValue::Set:
      Out_.append(static_cast<char>(vaSet));
      for (const QString& s : v.set) ShortText(s.toLatin1());
      Out_.append('\0');
      break;
  }
}

void TObjectWriter::Property(const char* path, const TStreamValue& v) {
  ShortText(QByteArray(path));
  Value(v);
}

QByteArray TGLabelObjectFiler::StreamObjects(const std::vector<TGGraphicControl*>& objects) {
  QByteArray out;
  out.append(static_cast<char>(vaList));
  TObjectWriter w(out);
  for (const TGGraphicControl* o : objects) {
    out.append("TPF0");
    w.ShortText(QByteArray(o->metaObject()->className()).replace("qv::", ""));
    w.ShortText(o->objectName().toLatin1());
    o->WriteProperties(w);
    out.append('\0');  // end of properties
    out.append('\0');  // end of children
  }
  out.append('\0');
  return out;
}

bool TGLabelObjectFiler::ReadStream(const QByteArray& data, TGBasePanel* surface, QPoint offset,
                                    std::vector<TGGraphicControl*>* made, QString* error) {
  QString err;
  TStreamReader c(data);
  unsigned char b = 0;
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!c.Byte(&b) || b != vaList) return fail(QStringLiteral("Invalid stream format"));
  for (;;) {
    if (!c.Peek(&b)) return fail(QStringLiteral("Stream read error"));
    if (b == vaNull) break;
    QByteArray sig;
    QString className, name;
    if (!c.Bytes(4, &sig) || sig != "TPF0") return fail(QStringLiteral("Invalid stream format"));
    if (!c.ShortText(&className) || !c.ShortText(&name)) return fail(QStringLiteral("Stream read error"));
    TGGraphicControl* obj = surface->CreateRegistered(className);
    if (!obj) return fail(QStringLiteral("Class %1 not found").arg(className));
    obj->Reading = true;
    for (;;) {
      QString path;
      TStreamValue v;
      if (!c.ShortText(&path)) { delete obj; return fail(QStringLiteral("Stream read error")); }
      if (path.isEmpty()) break;
      if (!c.Value(&v, &err)) { delete obj; return fail(err); }
      if (!obj->ReadProperty(path, v)) {
        delete obj;
        return fail(QStringLiteral("Error reading %1.%2: Property %2 does not exist").arg(name, path));
      }
    }
    if (!c.Byte(&b) || b != vaNull) { delete obj; return fail(QStringLiteral("Stream read error")); }
    // The stored name is ignored; names stay unique on the surface.
    obj->setObjectName(surface->UniqueName(QStringLiteral("Component")));
    obj->SetSurface(surface);
    const QRect r = obj->BoundsRect();
    obj->SetBounds(r.x() + offset.x(), r.y() + offset.y(), r.width(), r.height());
    obj->Reading = false;
    obj->Loaded();
    if (made) made->push_back(obj);
  }
  return true;
}

bool TGLabelObjectFiler::WriteAll(TGBasePanel* surface, const QString& fileName) {
  return WriteFile(fileName, StreamObjects(surface->Objects()));
}

bool TGLabelObjectFiler::WriteSelection(TGHandle* handle, const QString& fileName) {
  if (handle->SelectedCount() == 0) return false;
  return WriteFile(fileName, StreamObjects(handle->Selection()));
}

bool TGLabelObjectFiler::WriteObject(TGGraphicControl* obj, const QString& fileName) {
  return WriteFile(fileName, StreamObjects({obj}));
}

static bool ReadFileInto(TGBasePanel* surface, const QString& fileName, QPoint offset, QString* error) {
  QFile f(fileName);
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Cannot open file %1").arg(fileName);
    return false;
  }
  return TGLabelObjectFiler::ReadStream(f.readAll(), surface, offset, nullptr, error);
}

bool TGLabelObjectFiler::ReadAll(TGBasePanel* surface, const QString& fileName, QString* error) {
  return ReadFileInto(surface, fileName, {0, 0}, error);
}

bool TGLabelObjectFiler::ReadPasted(TGBasePanel* surface, const QString& fileName, QString* error) {
  return ReadFileInto(surface, fileName, {15, 15}, error);
}

TGGraphicControl* TGLabelObjectFiler::CloneViaMemory(TGGraphicControl* obj, TGBasePanel* surface) {
  std::vector<TGGraphicControl*> made;
  ReadStream(StreamObjects({obj}), surface, {0, 0}, &made, nullptr);
  return made.empty() ? nullptr : made.back();
}

}  // namespace qv
