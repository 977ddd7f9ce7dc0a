/*
 * Checks the built-in text records, one TLanguageTexts per language, with index 1 for English.
 * Field(n) returns the n-th text by number. The first test ties that number to declaration order,
 * and the others use it to walk each record: every field filled and trimmed, colons matching
 * English, three fields quoted per language, and chosen sentence fields differing from English and
 * between languages.
 */
#include "LangUtils.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;

class TestLanguageTexts : public QObject {
    Q_OBJECT

private slots:
    void fieldsFollowDeclarationOrder();
    void recordIsComplete_data();
    void recordIsComplete();
    void givenRows_data();
    void givenRows();
    void sentencesAreTranslated_data();
    void sentencesAreTranslated();
    void recordsAreDistinct();
};

namespace {

// Accepts both the ASCII colon and the full-width colon U+FF1A used by the CJK texts.
bool EndsWithColon(const QString& text) {
    return text.endsWith(u':') || text.endsWith(u'：');
}

// Adds one row per language, named by LanguageName; withEnglish false starts at index 2, which
// leaves English out of tests that compare against it.
void AddLanguageRows(bool withEnglish) {
    QTest::addColumn<int>("index");
    for (int index = withEnglish ? 1 : 2; index <= LanguageCount; ++index)
        QTest::newRow(qPrintable(LanguageName(index))) << index;
}

} // namespace

void TestLanguageTexts::fieldsFollowDeclarationOrder() {
    // Field(n) must be the n-th member: the records are written with designated initialisers in
    // declaration order, so this ties Field(n) to the texts as written.
    const TLanguageTexts& texts = LanguageRecord(1);
    // The fields are consecutive QString members, so field n lies (n - 1) * sizeof(QString) bytes
    // from the record's start: field 1 at 0, field 3 two strings further on.
    const char* base = reinterpret_cast<const char*>(&texts);
    for (int n = 1; n <= LanguageTextCount; ++n) {
        const char* field = reinterpret_cast<const char*>(&texts.Field(n));
        QCOMPARE(field - base, qsizetype((n - 1) * sizeof(QString)));
    }
    // Numbers outside 1 to LanguageTextCount give an empty string.
    QVERIFY(texts.Field(0).isEmpty());
    QVERIFY(texts.Field(LanguageTextCount + 1).isEmpty());
    // Field 70 is also the field that the language tests print from their child process.
    QCOMPARE(texts.Field(70), texts.ConfirmDeleteMemo);
}

void TestLanguageTexts::recordIsComplete_data() {
    AddLanguageRows(true);
}

void TestLanguageTexts::recordIsComplete() {
    QFETCH(int, index);
    const TLanguageTexts& english = LanguageRecord(1);
    const TLanguageTexts& texts = LanguageRecord(index);
    for (int n = 1; n <= LanguageTextCount; ++n) {
        const QString& text = texts.Field(n);
        // The failure message names the field number and its text.
        const QByteArray where = "field " + QByteArray::number(n) + ": " + text.toUtf8();
        QVERIFY2(!text.isEmpty(), where.constData());
        // Leading or trailing white space fails, since trimming would change the text.
        QVERIFY2(text.trimmed() == text, where.constData());
        // Labels get their colon from the window; only the help lines carry one of their own.
        QVERIFY2(EndsWithColon(text) == EndsWithColon(english.Field(n)), where.constData());
    }
    // This is a containment check because the Norwegian text writes "*.qn".
    QVERIFY2(texts.AssociateFileType.contains(u".qn"), qPrintable(texts.AssociateFileType));
}

// Quotes Ok, AssociateFileType and WrongPassword for each index, so a record stored under the
// wrong index fails here.
void TestLanguageTexts::givenRows_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("associate");
    QTest::addColumn<QString>("wrongPassword");
    QTest::newRow("English") << 1 << u"OK"_s << u"Associate this program with file type .qn"_s
                             << u"Wrong password!"_s;
    QTest::newRow("German") << 2 << u"OK"_s << u"Dieses Programm mit dem Dateityp .qn verknüpfen"_s
                            << u"Falsches Passwort!"_s;
    QTest::newRow("French") << 3 << u"OK"_s << u"Associez ce programme au type de fichier .qn"_s
                            << u"Mauvais mot de passe!"_s;
    QTest::newRow("Spanish") << 4 << u"OK"_s
                             << u"Asociar este programa con el tipo de archivo .qn"_s
                             << u"¡Contraseña incorrecta!"_s;
    QTest::newRow("Italian") << 5 << u"OK"_s << u"Associa questo programma al tipo di file .qn"_s
                             << u"Password errata!"_s;
    // Cyrillic О and К.
    QTest::newRow("Russian") << 6 << u"\u041E\u041A"_s
                             << u"Связать эту программу с типом файла .qn"_s
                             << u"Неверный пароль!"_s;
    QTest::newRow("Dutch") << 7 << u"OK"_s << u"Koppel dit programma aan bestandstype .qn"_s
                           << u"Verkeerd wachtwoord!"_s;
    QTest::newRow("Danish") << 8 << u"OK"_s << u"Tilknyt dette program til filtype .qn"_s
                            << u"Forkert kodeord!"_s;
    QTest::newRow("Swedish") << 9 << u"OK"_s << u"Koppla detta program till filtyp .qn"_s
                             << u"Fel lösenord!"_s;
    QTest::newRow("Norwegian") << 10 << u"OK"_s << u"Knytt dette programmet til filtype *.qn"_s
                               << u"Feil passord!"_s;
    QTest::newRow("Finnish") << 11 << u"OK"_s << u"Liitä tämä ohjelma tiedostotyyppiin .qn"_s
                             << u"Väärä salasana!"_s;
    QTest::newRow("Czech") << 12 << u"OK"_s << u"Přiřaďte tento program k typu souboru .qn"_s
                           << u"Špatné heslo!"_s;
    QTest::newRow("Polish") << 13 << u"OK"_s << u"Skojarz ten program z typem pliku .qn"_s
                            << u"Błędne hasło!"_s;
    QTest::newRow("Hungarian") << 14 << u"OK"_s << u"Társítsa ezt a programot a .qn fájltípussal"_s
                               << u"Rossz jelszó!"_s;
    QTest::newRow("Portuguese") << 15 << u"OK"_s
                                << u"Associe este programa ao tipo de ficheiro .qn"_s
                                << u"Senha errada!"_s;
    QTest::newRow("Japanese") << 16 << u"OK"_s
                              << u"このプログラムをファイルタイプ.qnに関連付けます"_s
                              << u"パスワードが間違っています！"_s;
    QTest::newRow("Korean") << 17 << u"확인"_s << u"이 프로그램을 파일 형식 .qn 와 연결"_s
                            << u"잘못된 암호!"_s;
    QTest::newRow("Chinese") << 18 << u"确定"_s << u"将此程序与文件类型 .qn 关联"_s
                             << u"密码错误！"_s;
}

void TestLanguageTexts::givenRows() {
    QFETCH(int, index);
    QFETCH(QString, ok);
    QFETCH(QString, associate);
    QFETCH(QString, wrongPassword);
    const TLanguageTexts& texts = LanguageRecord(index);
    QCOMPARE(texts.Ok, ok);
    QCOMPARE(texts.AssociateFileType, associate);
    QCOMPARE(texts.WrongPassword, wrongPassword);
}

void TestLanguageTexts::sentencesAreTranslated_data() {
    AddLanguageRows(false);
}

void TestLanguageTexts::sentencesAreTranslated() {
    QFETCH(int, index);
    // Whole sentences read differently in every other language; a short word such as "Name" or
    // "Details" may legitimately be the same.
    const int sentences[] = {12, 13, 66, 67, 70, 71, 72, 78, 81, 93, 95, 96, 99, 106, 107, 108};
    // The English record is the reference; AddLanguageRows(false) keeps English out of this test's
    // rows.
    const TLanguageTexts& english = LanguageRecord(1);
    const TLanguageTexts& texts = LanguageRecord(index);
    // Any listed field equal to its English text fails, and the message names the field number.
    for (int n : sentences)
        QVERIFY2(texts.Field(n) != english.Field(n), qPrintable(u"field %1"_s.arg(n)));
}

void TestLanguageTexts::recordsAreDistinct() {
    // A record copied from another language would repeat its sentences.
    for (int a = 1; a <= LanguageCount; ++a) {
        // Each unordered pair of languages is compared once, with b starting after a, on four
        // sentence fields.
        for (int b = a + 1; b <= LanguageCount; ++b) {
            for (int n : {66, 70, 72, 81}) {
                QVERIFY2(
                    LanguageRecord(a).Field(n) != LanguageRecord(b).Field(n),
                    qPrintable(
                        u"%1 and %2, field %3"_s.arg(LanguageName(a), LanguageName(b)).arg(n)));
            }
        }
    }
}

FOLIONEST_TEST_MAIN_CORE(TestLanguageTexts)
#include "tst_languagetexts.moc"
