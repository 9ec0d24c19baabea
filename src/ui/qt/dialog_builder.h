// Widgets from the dialog layout table: the dialog font, dialog units to pixels by that
// font's metrics, and one widget per control, placed, styled and in tab order.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <vector>

#include "dialog_layout.h"

class QWidget;

// The template's face at its point size; where it is not installed, its fallback face
// (a CJK font), else the system's general font at that size.
QFont DialogFont(const LayoutDialog& dialog);
// Base units of a font by the rule of the Windows dialog manager.
DialogBaseUnits BaseUnitsOf(const QFont& font);

QRect ControlRect(const LayoutControl& control, const DialogBaseUnits& base);
QSize DialogClientSize(const LayoutDialog& dialog, const DialogBaseUnits& base);

// Icon IDR_MAINFRAME, both sizes; and one image of it.
QIcon ProgramIcon();
QPixmap IconPixmap(int resourceId, int size);

struct BuiltControl {
    const LayoutControl* layout;
    QWidget* widget;
};
// Creates every control of the dialog as a child of parent, in creation order, and chains
// the tab order through the controls with a tab stop in that order. Nothing is connected.
std::vector<BuiltControl> BuildDialogControls(const LayoutDialog& dialog, const DialogBaseUnits& base, QWidget* parent);
