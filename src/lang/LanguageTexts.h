#pragma once

#include <QString>

// The records are built before the ordinary static objects of other units, so that code running
// during static initialisation already finds the English texts in CurrentLanguage.
#if defined(__GNUC__)
#define FOLIONEST_EARLY_INIT __attribute__((init_priority(1000)))
#else
#define FOLIONEST_EARLY_INIT
#endif

inline constexpr int LanguageTextCount = 115;

// Every user-interface text that follows the chosen language, in an order shared by all
// languages: field n means the same thing in every record. Texts that label an input box carry
// no trailing colon; the window appends it.
struct TLanguageTexts {
    // Dialog buttons, main menu and settings
    QString Ok;
    QString Close;
    QString Cancel;
    QString SelectDirectory;
    QString Options;
    QString Settings;
    QString Language;
    QString MinimizeToTray;
    QString AssociateFileType;
    QString UserDirectory;
    QString Info;

    // Error messages
    QString ErrorTryAgain;
    QString FileNotFound;

    // Book options, tree and attachment commands
    QString Open;
    QString Rename;
    QString Encryption;
    QString Optimize;
    QString RemoveFromList;
    QString NewName;
    QString CreateMemo;
    QString CreateSubMemo;
    QString Delete;
    QString MoveUp;
    QString MoveDown;
    QString MoveLevelUp;
    QString MoveLevelDown;
    QString Add;
    QString Export;
    QString Layout;
    QString Details;
    QString SmallIcons;
    QString LargeIcons;
    QString Attachments;

    // Memo page and editor toolbar
    QString DesignMode;
    QString Print;
    QString SaveAsPdf;
    QString SaveAsHtml;
    QString Copy;
    QString Paste;
    QString Undo;
    QString Redo;
    QString Bold;
    QString Italic;
    QString Underlined;
    QString StrikeThrough;
    QString JustifyLeft;
    QString Centered;
    QString JustifyRight;
    QString JustifyBlock;
    QString BulletList;
    QString NumberedList;
    QString TextColor;
    QString BackgroundColor;
    QString FontType;
    QString FontSize;
    QString AddIndent;
    QString RemoveIndent;
    QString Hyperlink;
    QString Image;
    QString Line;
    QString RemoveFormat;
    QString Heading;
    QString Table;
    QString Cut;
    QString SelectAll;

    // Questions and messages
    QString ConfirmConvertOldBook;
    QString NotAFolionestFile;
    QString WrongPassword;
    QString Name;
    QString ConfirmDeleteMemo;
    QString InvalidNameCharacters;
    QString ConfirmDeleteAttachment;

    // Main window, new book and password dialogs
    QString Books;
    QString New;
    QString Directory;
    QString Password;
    QString RepeatPassword;
    QString FileAlreadyExists;
    QString NewPassword;
    QString CurrentPassword;
    QString OptimizeDescription;

    // Table and image dialogs
    QString Columns;
    QString Rows;
    QString CellPadding;
    QString CellSpacing;
    QString Width;
    QString BorderSize;
    QString BorderColor;
    QString MarginLeft;
    QString MarginRight;

    // Spell check and the help lines of the link dialog
    QString SpellCheck;
    QString LinkHelpRemoveTitle;
    QString LinkHelpRemoveSteps;
    QString LinkHelpOpenTitle;
    QString LinkHelpOpenSteps;
    QString LinkHelpDesignButton;

    // Image dialog and status bar
    QString Height;
    QString Proportional;
    QString FileReadOnly;
    QString VerticalAlign;

    // Settings dialog
    QString DefaultFontType;
    QString DefaultFontSize;
    QString HorizontalMargin;
    QString VerticalMargin;

    // Editing commands: a table's rows or columns that are not a number ("%1": the text)
    QString InvalidInteger;

    // Saving a memo: its row has gone; the question after a save that failed
    QString MemoNotFound;
    QString DiscardUnsavedChange;

    // Single-instance guard: the folder for its socket is not private ("%1": the folder)
    QString FolderNotPrivate;

    // Search in the book window: the search field above the tree, its results, and finding
    // within the shown memo ("%1 of %2": the current match and the number of matches)
    QString SearchMemos;
    QString SearchResults;
    QString FindInMemo;
    QString FindMatches;
    QString NextMatch;
    QString PreviousMatch;
    // Attachments: a file above the largest attachment ("%1": the file, "%2": the limit in bytes)
    QString AttachmentTooLarge;

    // The text of field n, counted from 1 in the order above; an empty text for any other n.
    const QString& Field(int n) const;
};

static_assert(sizeof(TLanguageTexts) == LanguageTextCount * sizeof(QString),
              "TLanguageTexts must hold exactly the language texts");
