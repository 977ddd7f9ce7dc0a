#include "LangUtils.h"

#include "LangCn.h"
#include "LangCs.h"
#include "LangDe.h"
#include "LangDk.h"
#include "LangEn.h"
#include "LangEs.h"
#include "LangFi.h"
#include "LangFr.h"
#include "LangHu.h"
#include "LangIt.h"
#include "LangJa.h"
#include "LangKo.h"
#include "LangNl.h"
#include "LangNo.h"
#include "LangPl.h"
#include "LangPt.h"
#include "LangRu.h"
#include "LangSe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTranslator>

#include <array>

int LanguageIndex = 1;

namespace {

struct TLanguageInfo {
    const TLanguageTexts* Record;
    const char* Code;
    const char16_t* Name;
    // Locale suffixes of Qt's own catalogs, least preferred first: the translator installed last
    // is asked first, so the earlier ones only fill gaps.
    std::array<const char*, 2> QtLocales;
    // The system languages that choose this record.
    std::array<QLocale::Language, 2> SystemLanguages;
};

// In the order of the settings list, so list position + 1 is the index.
constexpr std::array<TLanguageInfo, LanguageCount> Languages = {{
    {&LangEn, "en", u"English", {}, {QLocale::English}},
    {&LangDe, "de", u"Deutsch", {"de"}, {QLocale::German}},
    {&LangFr, "fr", u"Français", {"fr"}, {QLocale::French}},
    {&LangEs, "es", u"Español", {"es"}, {QLocale::Spanish}},
    {&LangIt, "it", u"Italiano", {"it"}, {QLocale::Italian}},
    {&LangRu, "ru", u"Русский", {"ru"}, {QLocale::Russian}},
    {&LangNl, "nl", u"Nederlands", {"nl"}, {QLocale::Dutch}},
    {&LangDk, "da", u"Dansk", {"da"}, {QLocale::Danish}},
    {&LangSe, "sv", u"Svenska", {"sv"}, {QLocale::Swedish}},
    // Qt ships Nynorsk only; Bokmål would win if it were installed.
    {&LangNo, "no", u"Norsk", {"nn", "nb"}, {QLocale::NorwegianBokmal, QLocale::NorwegianNynorsk}},
    {&LangFi, "fi", u"Suomi", {"fi"}, {QLocale::Finnish}},
    {&LangCs, "cs", u"Česky", {"cs"}, {QLocale::Czech}},
    {&LangPl, "pl", u"Polski", {"pl"}, {QLocale::Polish}},
    {&LangHu, "hu", u"Magyar", {"hu"}, {QLocale::Hungarian}},
    // The record is European Portuguese; the Brazilian catalog covers what the European one lacks.
    {&LangPt, "pt", u"Português", {"pt_BR", "pt_PT"}, {QLocale::Portuguese}},
    {&LangJa, "ja", u"日本語", {"ja"}, {QLocale::Japanese}},
    {&LangKo, "ko", u"한국어", {"ko"}, {QLocale::Korean}},
    {&LangCn, "cn", u"中文 (简体)", {"zh_CN"}, {QLocale::Chinese}},
}};

bool IsValidIndex(int index) {
    return index >= 1 && index <= LanguageCount;
}

// Catalogs written for older Qt versions keep the standard-button texts in the context
// "QDialogButtonBox", while Qt 6 asks for them in "QPlatformTheme" (and, on GNOME-like desktops,
// in "QGnomeTheme" with mnemonics). This translator answers those requests from the catalog.
class TButtonContextTranslator final : public QTranslator {
public:
    TButtonContextTranslator(const QTranslator* catalog, QObject* parent)
        : QTranslator(parent), FCatalog(catalog) {}

    static bool IsNeededFor(const QTranslator& catalog) {
        return catalog.translate("QPlatformTheme", "&Yes").isEmpty() &&
               !catalog.translate("QDialogButtonBox", "&Yes").isEmpty();
    }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        if (!FCatalog)
            return {};
        if (qstrcmp(context, "QPlatformTheme") == 0)
            return FCatalog->translate("QDialogButtonBox", sourceText, disambiguation, n);
        if (qstrcmp(context, "QGnomeTheme") == 0) {
            QByteArray plain(sourceText);
            plain.replace('&', QByteArray());
            return FCatalog->translate("QDialogButtonBox", plain.constData(), disambiguation, n);
        }
        return {};
    }

    bool isEmpty() const override { return false; }

private:
    QPointer<const QTranslator> FCatalog;
};

QList<QPointer<QTranslator>>& InstalledTranslators() {
    static QList<QPointer<QTranslator>> translators;
    return translators;
}

void RemoveQtTranslations() {
    for (const QPointer<QTranslator>& translator : std::as_const(InstalledTranslators())) {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    InstalledTranslators().clear();
}

bool Install(QTranslator* translator) {
    if (!QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    InstalledTranslators().append(translator);
    return true;
}

// The catalog "qt_<locale>" pulls in the catalogs of all Qt modules; some languages only have
// "qtbase_<locale>". Existence is checked first because QTranslator::load would otherwise fall
// back to shorter names such as "qt_pt".
QTranslator* LoadQtCatalog(const QString& folder, const QString& locale) {
    for (const QString& prefix : {QStringLiteral("qt_"), QStringLiteral("qtbase_")}) {
        const QString path = QDir(folder).filePath(prefix + locale + QStringLiteral(".qm"));
        if (!QFile::exists(path))
            continue;
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(path))
            return translator;
        delete translator;
    }
    return nullptr;
}

} // namespace

void SelectLanguage(int index) {
    if (!IsValidIndex(index))
        index = SystemLanguageIndex();
    LanguageIndex = index;
    CurrentLanguage = *Languages[index - 1].Record;
}

int LanguageIndexForLocale(const QLocale& locale) {
    for (size_t i = 0; i < Languages.size(); ++i)
        for (const QLocale::Language l : Languages[i].SystemLanguages)
            if (l != QLocale::AnyLanguage && l == locale.language())
                return int(i) + 1;
    return 1;
}

int SystemLanguageIndex() {
    // uiLanguages() follows LANGUAGE before LC_ALL, LC_MESSAGES and LANG, as desktop programs do;
    // language() alone would ignore LANGUAGE.
    const QLocale system = QLocale::system();
    const QStringList languages = system.uiLanguages();
    return LanguageIndexForLocale(languages.isEmpty() ? system : QLocale(languages.first()));
}

QString LanguageCode() {
    if (!IsValidIndex(LanguageIndex))
        return QStringLiteral("en");
    return QString::fromLatin1(Languages[LanguageIndex - 1].Code);
}

QString LanguageName(int index) {
    if (!IsValidIndex(index))
        return {};
    return QString::fromUtf16(Languages[index - 1].Name);
}

const TLanguageTexts& LanguageRecord(int index) {
    return IsValidIndex(index) ? *Languages[index - 1].Record : LangEn;
}

bool InstallQtTranslations() {
    if (!QCoreApplication::instance())
        return false;
    RemoveQtTranslations();
    if (!IsValidIndex(LanguageIndex))
        return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* locale : Languages[LanguageIndex - 1].QtLocales) {
        if (!locale)
            continue;
        QTranslator* catalog = LoadQtCatalog(folder, QString::fromLatin1(locale));
        if (!catalog)
            continue;
        const bool needsButtonContext = TButtonContextTranslator::IsNeededFor(*catalog);
        if (Install(catalog) && needsButtonContext)
            Install(new TButtonContextTranslator(catalog, QCoreApplication::instance()));
    }
    return !InstalledTranslators().isEmpty();
}
