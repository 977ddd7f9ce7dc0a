#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <string>
#include <vector>

// Finding memos by the text a reader sees: the memo's markup without its tags, with
// entities decoded, without the contents of style and script elements and of any attribute
// (so a picture's data URL is never searched), compared under full Unicode case folding
// (so "Straße" and "STRASSE" are equal) with every run of white space taken as one blank.
//
// Nothing here touches the disk or keeps anything between searches.

// What the user typed, as terms that all must occur: each word on its own, and a text in
// double quotes as one phrase. Terms are case folded with white space collapsed.
struct TSearchQuery {
    std::vector<std::u16string> Terms;
    bool IsEmpty() const { return Terms.empty(); }
};
TSearchQuery ParseSearchQuery(QStringView text);

// The text case folded (full folding), white space runs collapsed to one blank, line breaks
// dropped; no markup is interpreted. For names.
std::u16string FoldedText(QStringView text);

// The text a reader sees in memo markup, as the memo page shows it (only the body part of a
// whole document, line breaks removed), with blocks separated by a blank. Not folded.
QString MemoReaderText(QStringView markup);

// A match of a term in a text: start and length in that text's code units.
struct TSearchSpan {
    qsizetype Start = -1;
    qsizetype Length = 0;
    bool IsValid() const { return Start >= 0; }
};

// A short piece of a memo's reader text around its first match, the match marked.
struct TSearchSnippet {
    QString Text;
    TSearchSpan Match; // invalid when the text holds no term
};

// Tests memos against a query. One matcher serves one search on one thread; it reuses its
// buffers from memo to memo.
class TMemoMatcher {
public:
    explicit TMemoMatcher(TSearchQuery query);

    const TSearchQuery& Query() const { return FQuery; }

    // Whether every term occurs in the memo's name or in the reader text of its markup,
    // given as stored: UTF-16LE bytes.
    bool Matches(QStringView name, QByteArrayView markupUtf16Le);
    bool Matches(QStringView name, QStringView markup);

    // After Matches() returned true: the snippet of that memo's text around the first
    // match (or its beginning when only the name matched), at most about maxLength long.
    TSearchSnippet Snippet(QByteArrayView markupUtf16Le, int maxLength = 90) const;
    TSearchSnippet Snippet(QStringView markup, int maxLength = 90) const;
    // The first match of a term in the name (invalid when there is none).
    TSearchSpan NameMatch(QStringView name) const;

private:
    template <class Source> bool MatchesSource(QStringView name, const Source& markup);
    template <class Source> TSearchSnippet SnippetOf(const Source& markup, int maxLength) const;

    TSearchQuery FQuery;
    std::u16string FFolded; // name, a separator, then the memo's folded reader text
    qsizetype FTextStart = 0;
    qsizetype FFirstInText = -1; // earliest term position in the folded text, or -1
};
