/*
 * Tests language selection: SelectLanguage sets LanguageIndex, copies the chosen record into
 * CurrentLanguage and decides LanguageCode. InstallQtTranslations installs or removes Qt's own
 * catalogs for that language. QLocale::system() is fixed when a process starts, so systemLanguage
 * restarts this executable with a prepared environment and the --select-language option. main then
 * runs RunChild instead of the tests, and the child prints its choice on one line for the parent
 * to compare. cleanup restores English after every test, so only englishBeforeAnySelection depends
 * on running first.
 */
#include "LangUtils.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// QLocale::system() is fixed when the process starts, so the system language is tested in a
// child process started with the environment of each case.
const char ChildOption[] = "--select-language";

// Read while static objects are built, before main(): other units may do the same.
const QString OkDuringStaticInit = CurrentLanguage.Ok;
// Both values are taken during static initialisation, whose order across translation units is
// unspecified; englishBeforeAnySelection checks that they already hold the English values.
const int IndexDuringStaticInit = LanguageIndex;

// Child mode: argv[2] goes to SelectLanguage. Per systemLanguage_data, 0, -1 and 19 fall back to
// the system language and 18 is kept. The printed line holds index, code and field 70, such as 2,
// de and the German ConfirmDeleteMemo.
int RunChild(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // std::atoi gives 0 for text that is not a number, the same as passing 0.
    SelectLanguage(std::atoi(argv[2]));
    const QByteArray line = QByteArray::number(LanguageIndex) + ' ' + LanguageCode().toUtf8() +
                            ' ' + CurrentLanguage.ConfirmDeleteMemo.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    return 0;
}

// Compares every field from 1 to LanguageTextCount, which proves that a whole record was copied
// and not just the few fields checked by name.
bool SameTexts(const TLanguageTexts& a, const TLanguageTexts& b) {
    for (int n = 1; n <= LanguageTextCount; ++n) {
        if (a.Field(n) != b.Field(n))
            return false;
    }
    return true;
}

} // namespace

class TestLangUtils : public QObject {
    Q_OBJECT

private slots:
    // Runs first: nothing has selected a language yet.
    void englishBeforeAnySelection();
    void selectLanguage_data();
    void selectLanguage();
    void outOfRangeIndex();
    void languageIndexForLocale_data();
    void languageIndexForLocale();
    void systemLanguage_data();
    void systemLanguage();
    void qtTranslations_data();
    void qtTranslations();
    void cleanup();
};

// Without any SelectLanguage call the state is English: index 1, code en, and the full English
// record in CurrentLanguage.
void TestLangUtils::englishBeforeAnySelection() {
    QCOMPARE(OkDuringStaticInit, u"OK"_s);
    QCOMPARE(IndexDuringStaticInit, 1);
    QCOMPARE(LanguageIndex, 1);
    QCOMPARE(LanguageCode(), u"en"_s);
    QCOMPARE(CurrentLanguage.Ok, u"OK"_s);
    QVERIFY(SameTexts(CurrentLanguage, LanguageRecord(1)));
}

void TestLangUtils::selectLanguage_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    // Field 68 as given for the language: proves that the index reaches the right record.
    QTest::addColumn<QString>("wrongPassword");
    QTest::newRow("English") << 1 << u"en"_s << u"English"_s << u"Wrong password!"_s;
    QTest::newRow("German") << 2 << u"de"_s << u"Deutsch"_s << u"Falsches Passwort!"_s;
    QTest::newRow("French") << 3 << u"fr"_s << u"Français"_s << u"Mauvais mot de passe!"_s;
    QTest::newRow("Spanish") << 4 << u"es"_s << u"Español"_s << u"¡Contraseña incorrecta!"_s;
    QTest::newRow("Italian") << 5 << u"it"_s << u"Italiano"_s << u"Password errata!"_s;
    QTest::newRow("Russian") << 6 << u"ru"_s << u"Русский"_s << u"Неверный пароль!"_s;
    QTest::newRow("Dutch") << 7 << u"nl"_s << u"Nederlands"_s << u"Verkeerd wachtwoord!"_s;
    QTest::newRow("Danish") << 8 << u"da"_s << u"Dansk"_s << u"Forkert kodeord!"_s;
    QTest::newRow("Swedish") << 9 << u"sv"_s << u"Svenska"_s << u"Fel lösenord!"_s;
    QTest::newRow("Norwegian") << 10 << u"no"_s << u"Norsk"_s << u"Feil passord!"_s;
    QTest::newRow("Finnish") << 11 << u"fi"_s << u"Suomi"_s << u"Väärä salasana!"_s;
    QTest::newRow("Czech") << 12 << u"cs"_s << u"Česky"_s << u"Špatné heslo!"_s;
    QTest::newRow("Polish") << 13 << u"pl"_s << u"Polski"_s << u"Błędne hasło!"_s;
    QTest::newRow("Hungarian") << 14 << u"hu"_s << u"Magyar"_s << u"Rossz jelszó!"_s;
    QTest::newRow("Portuguese") << 15 << u"pt"_s << u"Português"_s << u"Senha errada!"_s;
    QTest::newRow("Japanese") << 16 << u"ja"_s << u"日本語"_s << u"パスワードが間違っています！"_s;
    QTest::newRow("Korean") << 17 << u"ko"_s << u"한국어"_s << u"잘못된 암호!"_s;
    QTest::newRow("Chinese") << 18 << u"cn"_s << u"中文 (简体)"_s << u"密码错误！"_s;
}

void TestLangUtils::selectLanguage() {
    QFETCH(int, index);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, wrongPassword);
    // Start from another language so that a switch that copies nothing is noticed.
    SelectLanguage(index == 2 ? 3 : 2);
    SelectLanguage(index);
    QCOMPARE(LanguageIndex, index);
    QCOMPARE(LanguageCode(), code);
    QCOMPARE(LanguageName(index), name);
    QCOMPARE(CurrentLanguage.WrongPassword, wrongPassword);
    // The full comparison catches fields that the named checks above would miss.
    QVERIFY(SameTexts(CurrentLanguage, LanguageRecord(index)));
}

void TestLangUtils::outOfRangeIndex() {
    // Out of range, LanguageName gives an empty string, but LanguageRecord falls back to English.
    QVERIFY(LanguageName(0).isEmpty());
    QVERIFY(LanguageName(LanguageCount + 1).isEmpty());
    QVERIFY(SameTexts(LanguageRecord(0), LanguageRecord(1)));
    QVERIFY(SameTexts(LanguageRecord(LanguageCount + 1), LanguageRecord(1)));
}

void TestLangUtils::languageIndexForLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("index");
    // The C locale and languages without a record, such as Thai and Catalan, map to 1. Otherwise
    // only the language counts: de-AT and pt-BR reach their language's record, nb, nn and no all
    // reach 10, and Chinese in either script reaches 18.
    QTest::newRow("English") << u"en-US"_s << 1;
    QTest::newRow("C") << u"C"_s << 1;
    QTest::newRow("Thai") << u"th-TH"_s << 1;
    QTest::newRow("Catalan") << u"ca-ES"_s << 1;
    QTest::newRow("Austrian German") << u"de-AT"_s << 2;
    QTest::newRow("Canadian French") << u"fr-CA"_s << 3;
    QTest::newRow("Mexican Spanish") << u"es-MX"_s << 4;
    QTest::newRow("Italian") << u"it"_s << 5;
    QTest::newRow("Russian") << u"ru-RU"_s << 6;
    QTest::newRow("Flemish") << u"nl-BE"_s << 7;
    QTest::newRow("Danish") << u"da-DK"_s << 8;
    QTest::newRow("Finland Swedish") << u"sv-FI"_s << 9;
    QTest::newRow("Bokmål") << u"nb-NO"_s << 10;
    QTest::newRow("Nynorsk") << u"nn-NO"_s << 10;
    QTest::newRow("Norwegian") << u"no"_s << 10;
    QTest::newRow("Finnish") << u"fi"_s << 11;
    QTest::newRow("Czech") << u"cs-CZ"_s << 12;
    QTest::newRow("Polish") << u"pl-PL"_s << 13;
    QTest::newRow("Hungarian") << u"hu-HU"_s << 14;
    QTest::newRow("Brazilian Portuguese") << u"pt-BR"_s << 15;
    QTest::newRow("European Portuguese") << u"pt-PT"_s << 15;
    QTest::newRow("Japanese") << u"ja-JP"_s << 16;
    QTest::newRow("Korean") << u"ko-KR"_s << 17;
    QTest::newRow("Simplified Chinese") << u"zh-CN"_s << 18;
    QTest::newRow("Taiwanese Chinese") << u"zh-TW"_s << 18;
    QTest::newRow("Hong Kong Chinese") << u"zh-Hant-HK"_s << 18;
}

void TestLangUtils::languageIndexForLocale() {
    QFETCH(QString, locale);
    QFETCH(int, index);
    QCOMPARE(LanguageIndexForLocale(QLocale(locale)), index);
}

void TestLangUtils::systemLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("argument");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("code");
    // LANG is C.UTF-8 in these rows, so LANGUAGE alone names the language. The arguments 0, -1 and
    // 19 all give the system language, while "chosen index wins" passes 18 and keeps it.
    QTest::newRow("German, index 0") << u"de_DE"_s << u"C.UTF-8"_s << 0 << 2 << u"de"_s;
    QTest::newRow("German, index -1") << u"de_DE"_s << u"C.UTF-8"_s << -1 << 2 << u"de"_s;
    QTest::newRow("German, index 19") << u"de_DE"_s << u"C.UTF-8"_s << 19 << 2 << u"de"_s;
    QTest::newRow("Thai, index 0") << u"th_TH"_s << u"C.UTF-8"_s << 0 << 1 << u"en"_s;
    QTest::newRow("Brazilian Portuguese, index 0")
        << u"pt_BR"_s << u"C.UTF-8"_s << 0 << 15 << u"pt"_s;
    // With LANGUAGE sv_SE and LANG fr_FR the child picks Swedish, 9; without LANGUAGE it picks
    // French, 3.
    QTest::newRow("LANGUAGE before LANG") << u"sv_SE"_s << u"fr_FR.UTF-8"_s << 0 << 9 << u"sv"_s;
    QTest::newRow("LANG alone") << QString() << u"fr_FR.UTF-8"_s << 0 << 3 << u"fr"_s;
    QTest::newRow("chosen index wins") << u"de_DE"_s << u"C.UTF-8"_s << 18 << 18 << u"cn"_s;
}

void TestLangUtils::systemLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, lang);
    QFETCH(int, argument);
    QFETCH(int, index);
    QFETCH(QString, code);

    // Starts from this process's environment and removes LC_ALL, LC_MESSAGES and LANGUAGE, which
    // could otherwise decide the language in place of the row's values. LANGUAGE is set again only
    // when the row gives one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"LC_ALL"_s);
    env.remove(u"LC_MESSAGES"_s);
    env.remove(u"LANGUAGE"_s);
    if (!language.isEmpty())
        env.insert(u"LANGUAGE"_s, language);
    env.insert(u"LANG"_s, lang);

    QProcess child;
    child.setProcessEnvironment(env);
    // Runs this executable again; main sees ChildOption plus exactly one more argument and calls
    // RunChild.
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(ChildOption), QString::number(argument)});
    // Allows the child 30 seconds; on failure the message shows the process error string.
    QVERIFY2(child.waitForFinished(30000), qPrintable(child.errorString()));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    const QString expected =
        QString::number(index) + u' ' + code + u' ' + LanguageRecord(index).ConfirmDeleteMemo;
    // trimmed drops the child's newline. Field 70 in the expected line ties the child's
    // CurrentLanguage to the record at the expected index.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), expected);
}

void TestLangUtils::qtTranslations_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("expected");
    // Most rows look up a button in the QPlatformTheme context; the file dialog and GNOME rows
    // show that other contexts load as well.
    const QByteArray theme = "QPlatformTheme";
    QTest::newRow("German Yes") << 2 << theme << QByteArray("&Yes") << u"&Ja"_s;
    QTest::newRow("German file dialog")
        << 2 << QByteArray("QFileDialog") << QByteArray("Look in:") << u"Suchen in:"_s;
    QTest::newRow("French") << 3 << theme << QByteArray("&Yes") << u"&Oui"_s;
    QTest::newRow("Spanish") << 4 << theme << QByteArray("&Yes") << u"&Sí"_s;
    QTest::newRow("Italian") << 5 << theme << QByteArray("&Yes") << u"&Sì"_s;
    QTest::newRow("Russian") << 6 << theme << QByteArray("&Yes") << u"&Да"_s;
    QTest::newRow("Dutch") << 7 << theme << QByteArray("&No") << u"&Nee"_s;
    QTest::newRow("Danish") << 8 << theme << QByteArray("&No") << u"&Nej"_s;
    // Qt's Swedish and European Portuguese catalogs keep the buttons in an older context.
    QTest::newRow("Swedish No") << 9 << theme << QByteArray("&No") << u"&Nej"_s;
    QTest::newRow("Swedish GNOME Cancel")
        << 9 << QByteArray("QGnomeTheme") << QByteArray("&Cancel") << u"Avbryt"_s;
    QTest::newRow("Norwegian") << 10 << theme << QByteArray("&No") << u"&Nei"_s;
    QTest::newRow("Finnish") << 11 << theme << QByteArray("&Yes") << u"&Kyllä"_s;
    QTest::newRow("Czech") << 12 << theme << QByteArray("&Yes") << u"&Ano"_s;
    QTest::newRow("Polish") << 13 << theme << QByteArray("&Yes") << u"&Tak"_s;
    QTest::newRow("Hungarian") << 14 << theme << QByteArray("&Yes") << u"&Igen"_s;
    QTest::newRow("Portuguese Yes") << 15 << theme << QByteArray("&Yes") << u"&Sim"_s;
    // "Gravar" is European Portuguese, "Salvar" Brazilian: the European catalog comes first.
    QTest::newRow("Portuguese Save") << 15 << theme << QByteArray("Save") << u"Gravar"_s;
    QTest::newRow("Japanese") << 16 << theme << QByteArray("&Yes") << u"はい(&Y)"_s;
    QTest::newRow("Korean") << 17 << theme << QByteArray("&Yes") << u"예(&Y)"_s;
    QTest::newRow("Chinese") << 18 << theme << QByteArray("&Yes") << u"是(&Y)"_s;
}

void TestLangUtils::qtTranslations() {
    QFETCH(int, index);
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, expected);

    // InstallQtTranslations returns true when it installed a catalog for the selected language;
    // the failure message names the package that provides the catalogs.
    SelectLanguage(index);
    QVERIFY2(InstallQtTranslations(),
             "Qt's catalogs are missing: install the package qt6-translations-l10n");
    QCOMPARE(QCoreApplication::translate(context, source), expected);

    // English has no Qt catalog: the call returns false and translate gives back the source text,
    // so the previous language's translation is gone.
    SelectLanguage(1);
    QVERIFY(!InstallQtTranslations());
    QCOMPARE(QCoreApplication::translate(context, source), QString::fromUtf8(source));
}

// Runs after each test function and data row, leaving English selected and Qt's catalogs removed.
void TestLangUtils::cleanup() {
    SelectLanguage(1);
    InstallQtTranslations();
}

// The child check comes before InitTestEnvironment and the test's own QCoreApplication, so
// RunChild builds its own application object from the same arguments.
int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], ChildOption) == 0)
        return RunChild(argc, argv);
    InitTestEnvironment();
    QCoreApplication app(argc, argv);
    TestLangUtils test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_langutils.moc"
