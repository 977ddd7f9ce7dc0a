#include "PdfInfo.h"

#include <QList>
#include <QPair>

#include <optional>

namespace {

using TEntries = QList<QPair<QByteArray, QByteArray>>; // key with its "/", raw value text

bool IsWhite(char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool IsDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// A cursor over the file's bytes that reads the few object kinds a trailer and an
// information dictionary hold. Every read fails (false) rather than running past the end.
class TPdfReader {
public:
    explicit TPdfReader(const QByteArray& s, qsizetype pos = 0) : S(s), Pos(pos) {}

    const QByteArray& S;
    qsizetype Pos;

    bool AtEnd() const { return Pos >= S.size(); }
    char Peek(qsizetype ahead = 0) const {
        return Pos + ahead < S.size() ? S.at(Pos + ahead) : '\0';
    }

    void SkipSpace() {
        while (!AtEnd()) {
            if (IsWhite(Peek())) {
                ++Pos;
            } else if (Peek() == '%') {
                while (!AtEnd() && Peek() != '\n' && Peek() != '\r')
                    ++Pos;
            } else {
                break;
            }
        }
    }

    // A run of regular characters (a number, a keyword, the rest of a name).
    QByteArray Token() {
        const qsizetype start = Pos;
        while (!AtEnd() && !IsWhite(Peek()) && !IsDelimiter(Peek()))
            ++Pos;
        return S.mid(start, Pos - start);
    }

    std::optional<qint64> Integer() {
        SkipSpace();
        const qsizetype start = Pos;
        bool ok = false;
        const qint64 n = Token().toLongLong(&ok);
        if (!ok || n < 0) {
            Pos = start;
            return std::nullopt;
        }
        return n;
    }

    bool Keyword(const char* word) {
        SkipSpace();
        const qsizetype start = Pos;
        if (Token() == word)
            return true;
        Pos = start;
        return false;
    }

    bool SkipValue(int depth = 0) {
        if (depth > 32)
            return false;
        SkipSpace();
        if (AtEnd())
            return false;
        const char c = Peek();
        if (c == '<' && Peek(1) == '<')
            return Dictionary(nullptr, depth + 1);
        if (c == '<') {
            const qsizetype end = S.indexOf('>', Pos);
            if (end < 0)
                return false;
            Pos = end + 1;
            return true;
        }
        if (c == '(')
            return SkipLiteralString();
        if (c == '[') {
            ++Pos;
            for (;;) {
                SkipSpace();
                if (AtEnd())
                    return false;
                if (Peek() == ']') {
                    ++Pos;
                    return true;
                }
                if (!SkipValue(depth + 1))
                    return false;
            }
        }
        if (c == '/') {
            ++Pos;
            Token();
            return true;
        }
        const QByteArray token = Token();
        if (token.isEmpty())
            return false;
        // An indirect reference "n g R" is one value.
        bool isNumber = false;
        token.toLongLong(&isNumber);
        if (isNumber) {
            const qsizetype after = Pos;
            if (!(Integer() && Keyword("R")))
                Pos = after;
        }
        return true;
    }

    // Reads "<< /Key value … >>"; entries may be null to only skip it.
    bool Dictionary(TEntries* entries, int depth = 0) {
        SkipSpace();
        if (Peek() != '<' || Peek(1) != '<')
            return false;
        Pos += 2;
        for (;;) {
            SkipSpace();
            if (AtEnd())
                return false;
            if (Peek() == '>' && Peek(1) == '>') {
                Pos += 2;
                return true;
            }
            if (Peek() != '/')
                return false;
            const qsizetype keyStart = Pos;
            ++Pos;
            Token();
            const QByteArray key = S.mid(keyStart, Pos - keyStart);
            SkipSpace();
            const qsizetype valueStart = Pos;
            if (!SkipValue(depth))
                return false;
            if (entries)
                entries->append({key, S.mid(valueStart, Pos - valueStart)});
        }
    }

private:
    bool SkipLiteralString() {
        int open = 0;
        while (!AtEnd()) {
            const char c = S.at(Pos++);
            if (c == '\\')
                ++Pos;
            else if (c == '(')
                ++open;
            else if (c == ')' && --open == 0)
                return true;
        }
        return false;
    }
};

QByteArray Value(const TEntries& entries, const QByteArray& key) {
    for (const auto& [k, v] : entries)
        if (k == key)
            return v;
    return {};
}

// Object number and generation of a reference value "n g R".
std::optional<QPair<qint64, qint64>> Reference(const QByteArray& value) {
    TPdfReader r(value);
    const auto number = r.Integer();
    const auto generation = r.Integer();
    if (!number || !generation || !r.Keyword("R"))
        return std::nullopt;
    return QPair<qint64, qint64>{*number, *generation};
}

// A classic cross-reference section at offset with the trailer that follows it.
struct TXrefSection {
    qsizetype Table = 0; // where the first subsection starts
    TEntries Trailer;
};

std::optional<TXrefSection> ReadXrefSection(const QByteArray& pdf, qint64 offset) {
    if (offset < 0 || offset >= pdf.size())
        return std::nullopt;
    TPdfReader r(pdf, offset);
    if (!r.Keyword("xref"))
        return std::nullopt;
    TXrefSection section;
    section.Table = r.Pos;
    // Subsections: "first count" and count entries of 20 bytes each.
    for (;;) {
        const qsizetype before = r.Pos;
        const auto first = r.Integer();
        const auto count = r.Integer();
        if (!first || !count) {
            r.Pos = before;
            break;
        }
        r.SkipSpace();
        r.Pos += *count * 20;
        if (r.Pos > pdf.size())
            return std::nullopt;
    }
    if (!r.Keyword("trailer") || !r.Dictionary(&section.Trailer))
        return std::nullopt;
    return section;
}

// The offset of object number in a section's table, if the section lists it as in use.
std::optional<qint64> ObjectOffset(const QByteArray& pdf, const TXrefSection& section,
                                   qint64 number) {
    TPdfReader r(pdf, section.Table);
    for (;;) {
        const auto first = r.Integer();
        const auto count = r.Integer();
        if (!first || !count)
            return std::nullopt;
        r.SkipSpace();
        if (number >= *first && number < *first + *count) {
            const QByteArray entry = pdf.mid(r.Pos + (number - *first) * 20, 20);
            if (entry.size() < 18 || entry.at(17) != 'n')
                return std::nullopt;
            bool ok = false;
            const qint64 at = entry.left(10).toLongLong(&ok);
            return ok ? std::optional<qint64>(at) : std::nullopt;
        }
        r.Pos += *count * 20;
    }
}

// The entries of the document information dictionary the file has now (none when it has no
// such dictionary or it cannot be read).
TEntries CurrentInfo(const QByteArray& pdf, qint64 xref, const TEntries& trailer) {
    const auto info = Reference(Value(trailer, "/Info"));
    if (!info)
        return {};
    // The newest section that lists the object holds its current place.
    for (int sections = 0; sections < 64 && xref >= 0; ++sections) {
        const auto section = ReadXrefSection(pdf, xref);
        if (!section)
            return {};
        if (const auto at = ObjectOffset(pdf, *section, info->first)) {
            TPdfReader r(pdf, *at);
            TEntries entries;
            if (r.Integer() == info->first && r.Integer() == info->second && r.Keyword("obj") &&
                r.Dictionary(&entries))
                return entries;
            return {};
        }
        bool ok = false;
        xref = Value(section->Trailer, "/Prev").trimmed().toLongLong(&ok);
        if (!ok)
            return {};
    }
    return {};
}

QByteArray DictionaryText(const TEntries& entries) {
    QByteArray text = "<<";
    for (const auto& [key, value] : entries)
        text += key + ' ' + value.trimmed() + '\n';
    return text + ">>";
}

} // namespace

QByteArray PdfTextString(const QString& text) {
    QByteArray hex = "<FEFF";
    for (QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

QByteArray WithPdfTitle(const QByteArray& pdf, const QString& title) {
    if (title.isEmpty())
        return pdf;
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        return pdf;
    TPdfReader r(pdf, startxref + 9);
    const auto xref = r.Integer();
    if (!xref)
        return pdf;
    const auto section = ReadXrefSection(pdf, *xref);
    if (!section)
        return pdf;
    const TEntries& trailer = section->Trailer;
    bool sizeOk = false;
    const qint64 size = Value(trailer, "/Size").trimmed().toLongLong(&sizeOk);
    const QByteArray root = Value(trailer, "/Root");
    if (!sizeOk || size <= 0 || root.isEmpty() || !Value(trailer, "/Encrypt").isEmpty())
        return pdf;

    TEntries info{{"/Title", PdfTextString(title)}};
    for (const auto& entry : CurrentInfo(pdf, *xref, trailer))
        if (entry.first != "/Title")
            info.append(entry);

    QByteArray out = pdf;
    if (!out.endsWith('\n') && !out.endsWith('\r'))
        out += '\n';
    const QByteArray number = QByteArray::number(size);
    const qsizetype objectAt = out.size();
    out += number + " 0 obj\n" + DictionaryText(info) + "\nendobj\n";
    const qsizetype xrefAt = out.size();
    out += "xref\n0 1\n0000000000 65535 f \n" + number + " 1\n" +
           QByteArray::number(objectAt).rightJustified(10, '0') + " 00000 n \n";
    TEntries newTrailer{{"/Size", QByteArray::number(size + 1)},
                        {"/Root", root},
                        {"/Info", number + " 0 R"},
                        {"/Prev", QByteArray::number(*xref)}};
    const QByteArray id = Value(trailer, "/ID");
    if (!id.isEmpty())
        newTrailer.append({"/ID", id});
    out += "trailer\n" + DictionaryText(newTrailer) + "\nstartxref\n" + QByteArray::number(xrefAt) +
           "\n%%EOF\n";
    return out;
}
