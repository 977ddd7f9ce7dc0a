#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The colour dialog every colour command of the program opens (text, background and table
// border colours). They share two settings:
//   Color         the last colour confirmed, as the integer 0xRRGGBB (default 0, black);
//   CustomColors  the dialog's 16 custom colours as one comma-separated list of "#RRGGBB"
//                 texts in the dialog's order ("#FF8000,#FFFFFF,..."); a missing or unreadable
//                 entry leaves that custom colour white.

// Opens the dialog preset from the two settings. On OK, writes both settings, sets color and
// returns true; on Cancel nothing changes.
bool ChooseColor(QWidget* parent, QColor& color);

// "#" and red, green and blue as two upper-case hexadecimal digits each ("#FF8000").
QString ColorText(const QColor& color);

// The custom-colour list as stored, and back (entries beyond the dialog's count are ignored).
QString CustomColorsText();
void SetCustomColorsFromText(const QString& text);
