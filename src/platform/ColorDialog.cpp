#include "ColorDialog.h"

#include "MessageBoxes.h"
#include "Utils.h"

#include <QColorDialog>
#include <QStringList>

namespace {
const QString kColorSetting = QStringLiteral("Color");
const QString kCustomColorsSetting = QStringLiteral("CustomColors");
} // namespace

QString ColorText(const QColor& color) {
    return QStringLiteral("#%1").arg(color.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

QString CustomColorsText() {
    QStringList list;
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        list << ColorText(QColorDialog::customColor(i));
    return list.join(QLatin1Char(','));
}

void SetCustomColorsFromText(const QString& text) {
    const QStringList list = text.split(QLatin1Char(','));
    for (int i = 0; i < QColorDialog::customCount(); ++i) {
        const QString entry = i < list.size() ? list[i].trimmed() : QString();
        const QColor c = QColor::fromString(entry);
        QColorDialog::setCustomColor(
            i, entry.startsWith(QLatin1Char('#')) && c.isValid() ? c : QColor(Qt::white));
    }
}

bool ChooseColor(QWidget* parent, QColor& color) {
    SetCustomColorsFromText(ReadRegString(kCustomColorsSetting, QString()));
    QColorDialog dialog(parent);
    dialog.setCurrentColor(QColor::fromRgb(QRgb(ReadRegInteger(kColorSetting, 0)) & 0xFFFFFF));
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    color = dialog.selectedColor();
    WriteRegInteger(kColorSetting, int(color.rgb() & 0xFFFFFF));
    WriteRegString(kCustomColorsSetting, CustomColorsText());
    return true;
}
