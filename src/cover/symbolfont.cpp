// Loading the symbol face and mapping stored font names to families.
#include "cover/symbolfont.h"

#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <filesystem>

#include "platform/paths.h"

namespace qv {

namespace {

// QV_SYMBOL_FONT names a file; else the copy installed with the program,
// else Debian's fonts-wine.
QString SymbolFontFile() {
  const QByteArray env = qgetenv("QV_SYMBOL_FONT");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  const std::filesystem::path installed = InstalledDataFolder() / "fonts" / "wingding.ttf";
  std::error_code ec;
  if (std::filesystem::exists(installed, ec)) return QString::fromStdString(installed.string());
  return QStringLiteral("/usr/share/wine/fonts/wingding.ttf");
}

QString& LoadedFamily() {
  static QString family;
  return family;
}

}  // namespace

bool LoadSymbolFont() {
  static bool tried = false;
  if (tried) return !LoadedFamily().isEmpty();
  tried = true;
  const int id = QFontDatabase::addApplicationFont(SymbolFontFile());
  if (id < 0) return false;
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (!families.isEmpty()) LoadedFamily() = families.first();
  return !LoadedFamily().isEmpty();
}

QString ResolveFontFamily(const QString& name) {
  if (name.compare(QLatin1String(kSymbolFontName), Qt::CaseInsensitive) == 0 && LoadSymbolFont())
    return LoadedFamily();
  return name;
}

bool GlyphExists(const QFont& font, int code) {
  if (code < 32 || code > 255) return false;
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid()) return false;
  if (code == 32) return true;
  // A symbol face maps its codes both at U+00xx and in the private area at
  // U+F0xx; a missing glyph gives glyph index 0.
  const QList<quint32> glyphs = raw.glyphIndexesForString(QString(QChar(code)));
  return !glyphs.isEmpty() && glyphs.first() != 0;
}

}  // namespace qv
