// Window placement memory in QV.INI: one section per window class
// ("<Class>_Placement", plus the screen's dots per inch when above 96) with the
// keys Left, Top, Right, Bottom (the normal rectangle) and Maximized.
#pragma once

#include <QRect>
#include <QString>
#include <filesystem>
#include <optional>

class QWidget;

namespace qv {

// "TMainScreen_Placement" or, at 120 dots per inch, "TMainScreen_Placement120".
QString PlacementSection(const QString& className, int dotsPerInch);

// The rectangle to restore for stored Left/Top/Right/Bottom on a screen of the
// given size: moved left (up) by what sticks out on the right (bottom), with the
// right (bottom) edge clipped to the screen.  Nothing when Bottom is 0, which
// means "centre the window".
std::optional<QRect> PlacementToRestore(int left, int top, int right, int bottom, int screenWidth,
                                        int screenHeight);

// Restores and saves a window's placement in the data home's QV.INI (or `ini`).
void RestorePlacement(QWidget* form);
void SavePlacement(QWidget* form);
void RestorePlacement(QWidget* form, const std::filesystem::path& ini);
void SavePlacement(QWidget* form, const std::filesystem::path& ini);

// The class name a window's placement is stored under (its C++ class, without namespace).
QString FormClassName(const QWidget* form);

}  // namespace qv
