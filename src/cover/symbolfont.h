// Font names as templates store them, resolved to the faces this machine
// has.  "Arial" goes through fontconfig to a metric-compatible face; the
// symbol font "WingDings" is a Wingdings-compatible face the program loads
// itself so that every machine draws the same glyphs.
#pragma once

#include <QFont>
#include <QString>

namespace qv {

// The name stored for symbol objects.
inline constexpr const char* kSymbolFontName = "WingDings";

// Loads the symbol face once; false when no file is found.
bool LoadSymbolFont();
// The family to draw `name` with (the loaded symbol face for "WingDings").
QString ResolveFontFamily(const QString& name);
// True when `font` has a real glyph for the character code (32..255).
bool GlyphExists(const QFont& font, int code);

}  // namespace qv
