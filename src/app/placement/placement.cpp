/*
 * Saves and restores window geometry in an INI file, keyed by the window's class name and the
 * screen's density, so each density keeps its own layout. SavePlacement writes the normal
 * (unmaximized) rectangle, with Right and Bottom as exclusive edges, plus a Maximized flag.
 * RestorePlacement reads these back and lets PlacementToRestore pull a rectangle that sticks out
 * back onto the screen. When nothing usable is stored, it centres the window instead.
 */
#include "app/placement/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/settings/settings.h"
#include "platform/qt/dialogs.h"
#include "platform/inifile.h"
#include "platform/paths.h"

namespace qv {

namespace {

int DotsPerInch(const QWidget* form) {
  // Falls back to the primary screen, and to 96 when there is no screen at all.
  const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

QSize ScreenSize(const QWidget* form) {
  const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize(1024, 768);
}

std::string SectionFor(const QWidget* form) {
  return PlacementSection(FormClassName(form), DotsPerInch(form)).toStdString();
}

}  // namespace

QString FormClassName(const QWidget* form) {
  QString name = QString::fromLatin1(form->metaObject()->className());
  // "qv::TPhoneBook" becomes "TPhoneBook"; a name without "::" comes back whole.
  const int colons = name.lastIndexOf(QStringLiteral("::"));
  return colons >= 0 ? name.mid(colons + 2) : name;
}

QString PlacementSection(const QString& className, int dotsPerInch) {
  QString section = className + QStringLiteral("_Placement");
  // Densities of 96 or below get no suffix, so they all share one section.
  if (dotsPerInch > 96) section += QString::number(dotsPerInch);
  return section;
}

std::optional<QRect> PlacementToRestore(int left, int top, int right, int bottom, int screenWidth,
                                        int screenHeight) {
  // Example: on a 1024-wide screen, Left 900 and Right 1100 become Left 824 and Right 1024,
  // keeping the width of 200.
  if (right > screenWidth) {
    left -= right - screenWidth;
    right = screenWidth;
  }
  if (bottom > screenHeight) {
    top -= bottom - screenHeight;
    bottom = screenHeight;
  }
  // A missing section reads as all zeros, so Bottom 0 sends the window to be centred.
  if (bottom == 0) return std::nullopt;
  // Stored Right and Bottom are one past the last pixel, hence the -1 for QRect's inclusive
  // corners.
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void RestorePlacement(QWidget* form) { RestorePlacement(form, DataFile(kSettingsFileName)); }
void SavePlacement(QWidget* form) { SavePlacement(form, DataFile(kSettingsFileName)); }

void RestorePlacement(QWidget* form, const std::filesystem::path& iniPath) {
  const IniFile ini(iniPath);
  const std::string section = SectionFor(form);
  const QSize screen = ScreenSize(form);
  const auto rect = PlacementToRestore(ini.ReadInteger(section, "Left", 0), ini.ReadInteger(section, "Top", 0),
                                       ini.ReadInteger(section, "Right", 0), ini.ReadInteger(section, "Bottom", 0),
                                       screen.width(), screen.height());
  // With no stored value, the window keeps its current maximized state.
  const bool maximized = ini.ReadBool(section, "Maximized", form->isMaximized());
  // A rectangle of zero or negative size, such as Right not past Left, is centred as well.
  if (rect && rect->width() > 0 && rect->height() > 0) form->setGeometry(*rect);
  else CentreForm(form);
  if (maximized) form->setWindowState(form->windowState() | Qt::WindowMaximized);
}

void SavePlacement(QWidget* form, const std::filesystem::path& iniPath) {
  IniFile ini(iniPath);
  const std::string section = SectionFor(form);
  // Falls back to the current geometry when Qt reports no valid normal rectangle.
  const QRect normal = form->normalGeometry().isValid() ? form->normalGeometry() : form->geometry();
  ini.WriteInteger(section, "Left", normal.left());
  ini.WriteInteger(section, "Top", normal.top());
  // Stored as left plus width, one past the last pixel, which matches the -1 applied on restore.
  ini.WriteInteger(section, "Right", normal.left() + normal.width());
  ini.WriteInteger(section, "Bottom", normal.top() + normal.height());
  ini.WriteBool(section, "Maximized", form->isMaximized());
  ini.SaveAs(iniPath);
}

}  // namespace qv
