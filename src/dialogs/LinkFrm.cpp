/*
 * Builds the hyperlink dialog: a URL field on top, two help paragraphs with bold headings, and a
 * row showing the design mode button's picture beside its hint. The shared OK and Cancel row
 * closes it.
 */
#include "LinkFrm.h"

#include "LangUtils.h"
#include "ToolImages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>

TLinkForm::TLinkForm(QWidget* parent) : TFixedDialog(parent, CurrentLanguage.Hyperlink) {
    const TLanguageTexts& t = CurrentLanguage;
    auto* layout = new QVBoxLayout(this);

    auto* urlRow = new QHBoxLayout;
    auto* urlLabel = new QLabel(QStringLiteral("URL:"), this);
    LinkEdit = new QLineEdit(this);
    LinkEdit->setObjectName(QStringLiteral("LinkEdit"));
    LinkEdit->setFixedHeight(RowHeight());
    LinkEdit->setMinimumWidth(320);
    urlLabel->setBuddy(LinkEdit);
    urlRow->addWidget(urlLabel);
    // The stretch factor lets the field take all spare width of the row.
    urlRow->addWidget(LinkEdit, 1);
    layout->addLayout(urlRow);

    auto addHelp = [&](const QString& title, const QString& text) {
        auto* heading = new QLabel(title, this);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        auto* body = new QLabel(text, this);
        body->setWordWrap(true);
        // Each help block is set off by 6 pixels above its heading.
        layout->addSpacing(6);
        layout->addWidget(heading);
        layout->addWidget(body);
    };
    addHelp(t.LinkHelpRemoveTitle, t.LinkHelpRemoveSteps);
    addHelp(t.LinkHelpOpenTitle, t.LinkHelpOpenSteps);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(new QLabel(t.LinkHelpDesignButton, this));
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("DesignModeImage"));
    picture->setPixmap(QPixmap::fromImage(ToolImage(TToolImage::DesignModeBtn)));
    // The picture has no text of its own, so it is given a name that screen readers can announce.
    picture->setAccessibleName(t.DesignMode);
    buttonRow->addWidget(picture);
    buttonRow->addStretch();
    layout->addSpacing(6);
    layout->addLayout(buttonRow);

    // Called last, so the buttons come below every other row.
    FinishLayout(layout);
}
