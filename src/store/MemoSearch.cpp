#include "MemoSearch.h"

#include <QtEndian>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
#include <emmintrin.h>
#define FOLIONEST_SEARCH_SSE2 1
#endif

namespace {

// ---- Case folding ----------------------------------------------------------------------

// What one BMP code unit folds to. Most fold to one unit; these markers stand for the rest.
constexpr char16_t kDropped = 0x0000;   // removed from the text: NUL, CR, LF
constexpr char16_t kExpands = 0xFFFF;   // folds to two or three units (see TFoldTable::Multi)
constexpr char16_t kSurrogate = 0xFFFE; // half of a pair: fold the whole code point
// Parts of a memo's folded text are joined by this unit, which no term can hold: every
// control character folds to a blank or is dropped.
constexpr char16_t kPartSeparator = 0x0001;

struct TFoldTable {
    std::array<char16_t, 0x10000> Single{};
    // The full foldings longer than one unit, by code unit (about a hundred: ß, ŉ, ligatures…).
    struct TMulti {
        char16_t Unit;
        char16_t Length;
        char16_t Units[3];
    };
    std::vector<TMulti> Multi;

    TFoldTable() {
        for (char32_t c = 0; c < 0x10000; ++c) {
            const char16_t u = char16_t(c);
            if (u >= 0xD800 && u <= 0xDFFF) {
                Single[c] = kSurrogate;
                continue;
            }
            if (u == 0 || u == u'\r' || u == u'\n') {
                Single[c] = kDropped;
                continue;
            }
            // A reader sees every kind of space, tab and control character as a gap.
            if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u_isUWhiteSpace(UChar32(c))) {
                Single[c] = u' ';
                continue;
            }
            if (u == 0xFFFE || u == 0xFFFF) { // noncharacters: never text a user can type
                Single[c] = 0xFFFD;
                continue;
            }
            UChar out[4];
            UErrorCode err = U_ZERO_ERROR;
            const UChar in = UChar(u);
            const int32_t n = u_strFoldCase(out, 4, &in, 1, U_FOLD_CASE_DEFAULT, &err);
            if (U_FAILURE(err) || n < 1 || n > 3) {
                Single[c] = u;
            } else if (n == 1) {
                Single[c] = char16_t(out[0]);
            } else {
                Single[c] = kExpands;
                TMulti m{u, char16_t(n), {}};
                for (int i = 0; i < n; ++i)
                    m.Units[i] = char16_t(out[i]);
                Multi.push_back(m);
            }
        }
    }

    const TMulti& Expansion(char16_t u) const {
        return *std::lower_bound(Multi.begin(), Multi.end(), u,
                                 [](const TMulti& m, char16_t v) { return m.Unit < v; });
    }
};

const TFoldTable& Folds() {
    static const TFoldTable table;
    return table;
}

// ---- Entities ----------------------------------------------------------------------------

struct TEntity {
    const char* Name;
    char32_t Code;
};

// The named character references of HTML 4 and &apos;, sorted by name (byte order).
constexpr TEntity kEntities[] = {
#include "HtmlEntities.inc"
};

char32_t LookupEntity(const char* name) {
    const auto* end = std::end(kEntities);
    const auto* it =
        std::lower_bound(std::begin(kEntities), end, name, [](const TEntity& e, const char* n) {
            return std::strcmp(e.Name, n) < 0;
        });
    return it != end && std::strcmp(it->Name, name) == 0 ? it->Code : 0;
}

// Numeric references in the range 0x80 to 0x9F mean the windows-1252 characters.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// ---- Elements ----------------------------------------------------------------------------

// Elements that run on in the line: text on both sides of them is one word.
// Every other element (paragraphs, line breaks, cells, pictures…) parts words.
bool IsInlineElement(const char* name) {
    static constexpr const char* kInline[] = {
        "a",    "abbr",   "b",      "bdi", "bdo", "big",  "cite", "code", "data", "del",  "dfn",
        "em",   "font",   "i",      "ins", "kbd", "mark", "nobr", "q",    "s",    "samp", "small",
        "span", "strike", "strong", "sub", "sup", "time", "tt",   "u",    "var"};
    for (const char* n : kInline)
        if (std::strcmp(n, name) == 0)
            return true;
    return false;
}

// Elements whose content a reader never sees as text.
bool IsHiddenElement(const char* name) {
    static constexpr const char* kHidden[] = {"head",  "noscript", "script",
                                              "style", "template", "title"};
    for (const char* n : kHidden)
        if (std::strcmp(n, name) == 0)
            return true;
    return false;
}

// ---- Source text -------------------------------------------------------------------------

// UTF-16LE code units, read one by one whatever the machine's byte order and alignment.
struct TUnits {
    const uchar* Bytes = nullptr;
    qsizetype Size = 0;
    char16_t At(qsizetype i) const { return qFromLittleEndian<quint16>(Bytes + 2 * i); }
};

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The first position from `from` that holds u, or s.Size.
qsizetype FindUnit(const TUnits& s, qsizetype from, char16_t u) {
    qsizetype i = from;
#ifdef FOLIONEST_SEARCH_SSE2
    const __m128i needle = _mm_set1_epi16(short(u));
    for (; i + 8 <= s.Size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.Bytes + 2 * i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, needle));
        if (mask)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < s.Size; ++i)
        if (s.At(i) == u)
            return i;
    return s.Size;
}

// The first position from `from` that holds any of a, b or c, or s.Size.
qsizetype FindAnyOf3(const TUnits& s, qsizetype from, char16_t a, char16_t b, char16_t c) {
    qsizetype i = from;
#ifdef FOLIONEST_SEARCH_SSE2
    const __m128i va = _mm_set1_epi16(short(a)), vb = _mm_set1_epi16(short(b)),
                  vc = _mm_set1_epi16(short(c));
    for (; i + 8 <= s.Size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.Bytes + 2 * i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)), _mm_cmpeq_epi16(v, vc));
        const int mask = _mm_movemask_epi8(hit);
        if (mask)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < s.Size; ++i) {
        const char16_t v = s.At(i);
        if (v == a || v == b || v == c)
            return i;
    }
    return s.Size;
}

// ---- Reader text -------------------------------------------------------------------------

// Turns memo markup into the text a reader sees and hands it to a sink:
//   Text(codePoint)  one character of the text (white space not yet collapsed);
//   Break()          a boundary between blocks;
//   Mark() / Truncate(mark)  the length of what was handed over, and cutting back to it;
//   Full()           the sink wants no more;
//   FastAscii(source, from)  optional bulk path: consumes plain ASCII text, returns the
//                    position after it (sinks without it set kFastAscii false).
// The body rule of the memo page applies: with a "<body>" only what follows the first one
// counts, and nothing from a "</body>" after it on.
template <class Sink> class TReaderTextExtractor {
public:
    TReaderTextExtractor(const TUnits& s, Sink& sink) : S(s), Out(sink) {}

    void Run() {
        const qsizetype start = Out.Mark();
        qsizetype cut = -1; // where a "</body>" before any "<body>" would cut the text
        bool bodySeen = false;
        qsizetype i = 0;
        while (i < S.Size && !Out.Full()) {
            if constexpr (Sink::kFastAscii) {
                i = Out.FastAscii(S, i);
                if (i >= S.Size)
                    break;
            }
            const char16_t c = S.At(i);
            if (c == u'<') {
                TTag tag;
                i = ReadTag(i, tag);
                if (tag.Kind == TTag::Literal) {
                    Out.Text(u'<');
                } else if (tag.Kind == TTag::BodyOpen && !bodySeen) {
                    bodySeen = true;
                    cut = -1;
                    Out.Truncate(start);
                } else if (tag.Kind == TTag::BodyClose) {
                    if (bodySeen)
                        return;
                    if (cut < 0)
                        cut = Out.Mark();
                } else if (tag.Kind == TTag::Element && !tag.Inline) {
                    Out.Break();
                }
            } else if (c == u'&') {
                char32_t code = 0;
                i = ReadEntity(i, code);
                Out.Text(code);
            } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < S.Size && S.At(i + 1) >= 0xDC00 &&
                       S.At(i + 1) <= 0xDFFF) {
                Out.Text(QChar::surrogateToUcs4(c, S.At(i + 1)));
                i += 2;
            } else {
                Out.Text(c);
                ++i;
            }
        }
        if (cut >= 0)
            Out.Truncate(cut);
    }

private:
    struct TTag {
        enum { Literal, Element, BodyOpen, BodyClose, Other } Kind = Other;
        bool Inline = false;
    };

    // Reads the tag name from i into a lower-case buffer; returns the position after it.
    qsizetype ReadName(qsizetype i, char (&name)[16]) const {
        int len = 0;
        bool tooLong = false;
        for (; i < S.Size; ++i) {
            const char16_t c = S.At(i);
            if (!(IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u':'))
                break;
            if (len < 15)
                name[len++] = char(AsciiLower(c));
            else
                tooLong = true;
        }
        name[tooLong ? 0 : len] = 0;
        return i;
    }

    // The position after the '>' that ends a tag whose attributes start at i; attribute
    // values in quotes may hold '>'. S.Size when the tag never ends.
    qsizetype SkipAttributes(qsizetype i) const {
        while (i < S.Size) {
            i = FindAnyOf3(S, i, u'>', u'"', u'\'');
            if (i >= S.Size)
                return S.Size;
            const char16_t c = S.At(i);
            if (c == u'>')
                return i + 1;
            // A quote starts a value only after '='; elsewhere it is part of a name.
            qsizetype k = i - 1;
            while (k > 0 && (S.At(k) == u' ' || S.At(k) == u'\t'))
                --k;
            if (S.At(k) != u'=') {
                ++i;
                continue;
            }
            i = FindUnit(S, i + 1, c);
            if (i < S.Size)
                ++i;
        }
        return S.Size;
    }

    // The position after the end tag of a hidden element (its text is raw until then).
    qsizetype SkipHiddenContent(qsizetype i, const char* name) const {
        const qsizetype nameLen = qsizetype(std::strlen(name));
        while (i < S.Size) {
            i = FindUnit(S, i, u'<');
            if (i + 2 + nameLen > S.Size)
                return S.Size;
            if (S.At(i + 1) == u'/') {
                bool same = true;
                for (qsizetype k = 0; k < nameLen && same; ++k)
                    same = AsciiLower(S.At(i + 2 + k)) == char16_t(name[k]);
                if (same) {
                    const qsizetype after = i + 2 + nameLen;
                    const char16_t next = after < S.Size ? S.At(after) : u'>';
                    if (!(IsAsciiLetter(next) || (next >= u'0' && next <= u'9') || next == u'-'))
                        return SkipAttributes(after);
                }
            }
            ++i;
        }
        return S.Size;
    }

    bool LiteralAt(qsizetype i, const char* text) const {
        for (; *text; ++text, ++i)
            if (i >= S.Size || S.At(i) != char16_t(*text))
                return false;
        return true;
    }

    qsizetype ReadTag(qsizetype i, TTag& tag) const {
        const qsizetype open = i;
        if (i + 1 >= S.Size) {
            tag.Kind = TTag::Literal;
            return i + 1;
        }
        const char16_t d = S.At(i + 1);
        char name[16];
        if (IsAsciiLetter(d)) {
            qsizetype after = ReadName(i + 1, name);
            after = SkipAttributes(after);
            if (std::strcmp(name, "body") == 0 && LiteralAt(open, "<body>")) {
                tag.Kind = TTag::BodyOpen;
                return after;
            }
            tag.Kind = TTag::Element;
            tag.Inline = IsInlineElement(name);
            // "<x/>" of a hidden element ends it at once; the parser ignores the slash for
            // HTML elements, so only a proper end tag ends it.
            if (IsHiddenElement(name))
                after = SkipHiddenContent(after, name);
            return after;
        }
        if (d == u'/') {
            if (i + 2 < S.Size && IsAsciiLetter(S.At(i + 2))) {
                const qsizetype after = ReadName(i + 2, name);
                if (LiteralAt(open, "</body>")) {
                    tag.Kind = TTag::BodyClose;
                    return open + 7;
                }
                tag.Kind = TTag::Element;
                tag.Inline = IsInlineElement(name);
                return SkipAttributes(after);
            }
            tag.Kind = TTag::Other; // "</ …>" is a comment to the parser
            return SkipAttributes(i + 2);
        }
        if (d == u'!') {
            if (LiteralAt(i, "<!--")) {
                qsizetype k = i + 4;
                if (LiteralAt(k, ">"))
                    return k + 1;
                if (LiteralAt(k, "->"))
                    return k + 2;
                while (k < S.Size) {
                    k = FindUnit(S, k, u'>');
                    if (k < S.Size && k - 2 >= i + 4 && S.At(k - 1) == u'-' && S.At(k - 2) == u'-')
                        return k + 1;
                    ++k;
                }
                return S.Size;
            }
            tag.Kind = TTag::Other;
            return std::min(S.Size, FindUnit(S, i + 2, u'>') + 1);
        }
        if (d == u'?') {
            tag.Kind = TTag::Other;
            return std::min(S.Size, FindUnit(S, i + 2, u'>') + 1);
        }
        tag.Kind = TTag::Literal;
        return i + 1;
    }

    qsizetype ReadEntity(qsizetype i, char32_t& code) const {
        code = u'&';
        qsizetype k = i + 1;
        if (k < S.Size && S.At(k) == u'#') {
            ++k;
            const bool hex = k < S.Size && (S.At(k) == u'x' || S.At(k) == u'X');
            if (hex)
                ++k;
            const qsizetype digits = k;
            char32_t value = 0;
            for (; k < S.Size; ++k) {
                const char16_t c = S.At(k);
                int d = -1;
                if (c >= u'0' && c <= u'9')
                    d = c - u'0';
                else if (hex && c >= u'a' && c <= u'f')
                    d = c - u'a' + 10;
                else if (hex && c >= u'A' && c <= u'F')
                    d = c - u'A' + 10;
                if (d < 0)
                    break;
                value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(d), 0x110000);
            }
            if (k == digits)
                return i + 1; // "&#" without digits is text
            if (k < S.Size && S.At(k) == u';')
                ++k;
            if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                value = 0xFFFD;
            else if (value >= 0x80 && value <= 0x9F)
                value = kWindows1252[value - 0x80];
            code = value;
            return k;
        }
        char name[33];
        int len = 0;
        for (; k < S.Size && len < 32; ++k) {
            const char16_t c = S.At(k);
            if (!(IsAsciiLetter(c) || (c >= u'0' && c <= u'9')))
                break;
            name[len++] = char(c);
        }
        name[len] = 0;
        if (len == 0)
            return i + 1;
        if (k < S.Size && S.At(k) == u';') {
            if (const char32_t found = LookupEntity(name)) {
                code = found;
                return k + 1;
            }
            return i + 1;
        }
        // The few names browsers also take without the semicolon.
        static constexpr TEntity kBare[] = {
            {"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"nbsp", 0xA0}};
        for (const TEntity& e : kBare)
            if (std::strcmp(e.Name, name) == 0) {
                code = e.Code;
                return k;
            }
        return i + 1;
    }

    const TUnits& S;
    Sink& Out;
};

// Appends the folding of one code point to a buffer at len (room is there), collapsing
// blanks; returns the new length.
inline qsizetype AppendFolded(char16_t* out, qsizetype len, qsizetype start, char32_t code) {
    if (code >= 0x10000) {
        const UChar32 f = u_foldCase(UChar32(code), U_FOLD_CASE_DEFAULT);
        out[len++] = QChar::highSurrogate(char32_t(f));
        out[len++] = QChar::lowSurrogate(char32_t(f));
        return len;
    }
    const TFoldTable& table = Folds();
    const char16_t f = table.Single[code];
    switch (f) {
    case kDropped:
        return len;
    case u' ':
        if (len > start && out[len - 1] != u' ')
            out[len++] = u' ';
        return len;
    case kExpands: {
        const auto& m = table.Expansion(char16_t(code));
        for (int i = 0; i < m.Length; ++i)
            out[len++] = m.Units[i];
        return len;
    }
    case kSurrogate: // a lone half of a pair
        out[len++] = 0xFFFD;
        return len;
    default:
        out[len++] = f;
        return len;
    }
}

// The sink of the search: folded text straight into a buffer with room for the worst case.
struct TFoldSink {
    static constexpr bool kFastAscii = true;
    char16_t* Out;
    qsizetype Len;
    qsizetype Start;

    void Text(char32_t code) { Len = AppendFolded(Out, Len, Start, code); }
    void Break() {
        if (Len > Start && Out[Len - 1] != u' ')
            Out[Len++] = u' ';
    }
    qsizetype Mark() const { return Len; }
    void Truncate(qsizetype mark) { Len = mark; }
    bool Full() const { return false; }

    // Plain printable ASCII other than '<' and '&' needs nothing but lower-casing, and a
    // blank only collapsing; eight units at a time while the text is like that.
    qsizetype FastAscii(const TUnits& s, qsizetype i) {
#ifdef FOLIONEST_SEARCH_SSE2
        const __m128i blank = _mm_set1_epi16(0x20), lt = _mm_set1_epi16(u'<'),
                      amp = _mm_set1_epi16(u'&'), range = _mm_set1_epi16(0x5E),
                      upperA = _mm_set1_epi16(u'A'), upperRange = _mm_set1_epi16(25),
                      caseBit = _mm_set1_epi16(0x20), zero = _mm_setzero_si128();
        while (i + 8 <= s.Size) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.Bytes + 2 * i));
            // Outside 0x20..0x7E: (v - 0x20) above 0x5E, unsigned.
            __m128i special =
                _mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, blank), range), zero),
                              _mm_set1_epi16(-1));
            special = _mm_or_si128(special,
                                   _mm_or_si128(_mm_cmpeq_epi16(v, lt), _mm_cmpeq_epi16(v, amp)));
            // A blank after a blank (the first lane looks at what was written last).
            const __m128i isBlank = _mm_cmpeq_epi16(v, blank);
            __m128i prev = _mm_slli_si128(v, 2);
            const char16_t last = Len > Start ? Out[Len - 1] : u' ';
            prev = _mm_insert_epi16(prev, last, 0);
            special = _mm_or_si128(special, _mm_and_si128(isBlank, _mm_cmpeq_epi16(prev, blank)));
            const __m128i upper =
                _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, upperA), upperRange), zero);
            const __m128i folded = _mm_add_epi16(v, _mm_and_si128(upper, caseBit));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + Len), folded);
            const int mask = _mm_movemask_epi8(special);
            if (!mask) {
                Len += 8;
                i += 8;
                continue;
            }
            const int plain = __builtin_ctz(unsigned(mask)) / 2;
            Len += plain;
            return i + plain;
        }
#endif
        Q_UNUSED(s);
        return i;
    }
};

// The sink of reader text: the text itself with blanks collapsed, and optionally its
// folding with, for every folded unit, where its character lies in the text.
struct TReaderSink {
    static constexpr bool kFastAscii = false;
    QString Reader;
    bool Mapped = false;
    std::u16string Folded;
    std::vector<qsizetype> From, To; // per folded unit: its character's span in Text
    qsizetype Limit = -1;            // stop once Folded is this long (-1: never)

    void Text(char32_t code) {
        const TFoldTable& table = Folds();
        if (code < 0x10000) {
            const char16_t f = table.Single[code];
            if (f == kDropped)
                return;
            if (f == u' ') {
                Break();
                return;
            }
        }
        const qsizetype at = Reader.size();
        if (code >= 0x10000) {
            Reader.append(QChar::highSurrogate(code));
            Reader.append(QChar::lowSurrogate(code));
        } else {
            Reader.append(QChar(char16_t(code)));
        }
        if (!Mapped)
            return;
        char16_t buf[4];
        const qsizetype n = AppendFolded(buf, 0, 0, code);
        for (qsizetype k = 0; k < n; ++k) {
            Folded.push_back(buf[k]);
            From.push_back(at);
            To.push_back(Reader.size());
        }
    }
    void Break() {
        if (Reader.isEmpty() || Reader.back() == u' ')
            return;
        Reader.append(u' ');
        if (Mapped) {
            Folded.push_back(u' ');
            From.push_back(Reader.size() - 1);
            To.push_back(Reader.size());
        }
    }
    qsizetype Mark() const { return Reader.size(); }
    void Truncate(qsizetype mark) {
        Reader.truncate(mark);
        if (!Mapped)
            return;
        while (!To.empty() && To.back() > mark) {
            To.pop_back();
            From.pop_back();
            Folded.pop_back();
        }
    }
    bool Full() const { return Limit >= 0 && qsizetype(Folded.size()) >= Limit; }
    qsizetype FastAscii(const TUnits&, qsizetype i) { return i; }
};

// The first occurrence of term in text[from, size), or -1.
qsizetype FindTerm(const char16_t* text, qsizetype size, qsizetype from,
                   const std::u16string& term) {
    const qsizetype m = qsizetype(term.size());
    if (m == 0 || size - from < m)
        return -1;
    const TUnits units{reinterpret_cast<const uchar*>(text), size - m + 1};
    const char16_t first = term[0];
    for (qsizetype i = from; i < units.Size;) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        i = FindUnit(units, i, first);
#else
        while (i < units.Size && text[i] != first)
            ++i;
#endif
        if (i >= units.Size)
            return -1;
        if (std::memcmp(text + i + 1, term.data() + 1, size_t(m - 1) * 2) == 0)
            return i;
        ++i;
    }
    return -1;
}

// The stored bytes of markup held in a QString.
struct TStringSource {
    TUnits Units;
#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
    QByteArray Copy;
#endif
    explicit TStringSource(QStringView text) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        Units = {reinterpret_cast<const uchar*>(text.utf16()), text.size()};
#else
        Copy.resize(text.size() * 2);
        for (qsizetype i = 0; i < text.size(); ++i)
            qToLittleEndian<quint16>(text[i].unicode(), Copy.data() + 2 * i);
        Units = {reinterpret_cast<const uchar*>(Copy.constData()), text.size()};
#endif
    }
};

TUnits BytesSource(QByteArrayView bytes) {
    return {reinterpret_cast<const uchar*>(bytes.data()), bytes.size() / 2};
}

} // namespace

// ---- Public functions --------------------------------------------------------------------

std::u16string FoldedText(QStringView text) {
    std::u16string out(size_t(text.size()) * 3 + 1, u'\0');
    qsizetype len = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(char16_t(code), text[++i].unicode());
        len = AppendFolded(out.data(), len, 0, code);
    }
    while (len > 0 && out[size_t(len - 1)] == u' ')
        --len;
    out.resize(size_t(len));
    return out;
}

TSearchQuery ParseSearchQuery(QStringView text) {
    TSearchQuery q;
    auto add = [&q](QStringView term) {
        std::u16string folded = FoldedText(term);
        if (!folded.empty() && std::find(q.Terms.begin(), q.Terms.end(), folded) == q.Terms.end())
            q.Terms.push_back(std::move(folded));
    };
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'"') {
            // A phrase runs to the next double quote, or to the end while it is being typed.
            const qsizetype close = text.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? text.size() : close;
            add(text.mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (text[i].isSpace()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text[end].isSpace() && text[end] != u'"')
            ++end;
        add(text.mid(i, end - i));
        i = end;
    }
    return q;
}

QString MemoReaderText(QStringView markup) {
    const TStringSource source(markup);
    TReaderSink sink;
    TReaderTextExtractor<TReaderSink>(source.Units, sink).Run();
    while (sink.Reader.endsWith(u' '))
        sink.Reader.chop(1);
    return sink.Reader;
}

TMemoMatcher::TMemoMatcher(TSearchQuery query) : FQuery(std::move(query)) {
    Folds(); // built once, before the first memo
}

template <class Source> bool TMemoMatcher::MatchesSource(QStringView name, const Source& markup) {
    FFirstInText = -1;
    if (FQuery.IsEmpty())
        return false;
    const std::u16string folded = FoldedText(name);
    // Room for the worst case: every unit folding to three, and a chunk written ahead.
    const size_t need = folded.size() + 1 + size_t(markup.Size) * 3 + 16;
    if (FFolded.size() < need)
        FFolded.resize(need);
    char16_t* out = FFolded.data();
    std::memcpy(out, folded.data(), folded.size() * 2);
    qsizetype len = qsizetype(folded.size());
    out[len++] = kPartSeparator;
    FTextStart = len;
    TFoldSink sink{out, len, len};
    TReaderTextExtractor<TFoldSink>(markup, sink).Run();
    len = sink.Len;
    for (const std::u16string& term : FQuery.Terms) {
        const qsizetype at = FindTerm(out, len, 0, term);
        if (at < 0)
            return false;
        if (at >= FTextStart) {
            if (FFirstInText < 0 || at - FTextStart < FFirstInText)
                FFirstInText = at - FTextStart;
        } else {
            // The term is in the name; it may be in the text as well.
            const qsizetype inText = FindTerm(out, len, FTextStart, term);
            if (inText >= 0 && (FFirstInText < 0 || inText - FTextStart < FFirstInText))
                FFirstInText = inText - FTextStart;
        }
    }
    return true;
}

bool TMemoMatcher::Matches(QStringView name, QByteArrayView markupUtf16Le) {
    return MatchesSource(name, BytesSource(markupUtf16Le));
}

bool TMemoMatcher::Matches(QStringView name, QStringView markup) {
    const TStringSource source(markup);
    return MatchesSource(name, source.Units);
}

TSearchSpan TMemoMatcher::NameMatch(QStringView name) const {
    TReaderSink sink;
    sink.Mapped = true;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t code = name[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(char16_t(code), name[++i].unicode());
        sink.Text(code);
    }
    TSearchSpan best;
    qsizetype bestAt = -1;
    for (const std::u16string& term : FQuery.Terms) {
        const qsizetype at = FindTerm(sink.Folded.data(), qsizetype(sink.Folded.size()), 0, term);
        if (at >= 0 && (bestAt < 0 || at < bestAt)) {
            bestAt = at;
            best.Start = sink.From[size_t(at)];
            best.Length = sink.To[size_t(at) + term.size() - 1] - best.Start;
        }
    }
    // The name shown is the name as stored; blanks collapsed in between shift nothing
    // before the first run of several blanks, which names rarely have.
    if (best.IsValid() && sink.Reader != name.toString())
        return {};
    return best;
}

template <class Source>
TSearchSnippet TMemoMatcher::SnippetOf(const Source& markup, int maxLength) const {
    TReaderSink sink;
    sink.Mapped = true;
    size_t longest = 0;
    for (const std::u16string& term : FQuery.Terms)
        longest = std::max(longest, term.size());
    // The text up to a little past the first match is all the snippet can show.
    if (FFirstInText >= 0)
        sink.Limit = FFirstInText + qsizetype(longest) + maxLength + 1;
    else
        sink.Limit = qsizetype(maxLength) * 2;
    TReaderTextExtractor<TReaderSink>(markup, sink).Run();

    TSearchSpan match;
    qsizetype matchAt = -1;
    for (const std::u16string& term : FQuery.Terms) {
        const qsizetype at = FindTerm(sink.Folded.data(), qsizetype(sink.Folded.size()), 0, term);
        if (at >= 0 && (matchAt < 0 || at < matchAt)) {
            matchAt = at;
            match.Start = sink.From[size_t(at)];
            match.Length = sink.To[size_t(at) + term.size() - 1] - match.Start;
        }
    }

    const QString& text = sink.Reader;
    qsizetype from = 0;
    if (match.IsValid()) {
        // Some words before the match, the rest after it.
        const qsizetype before = std::max<qsizetype>(0, (maxLength - match.Length) / 3);
        from = std::max<qsizetype>(0, match.Start - before);
        if (from > 0) {
            const qsizetype blank = text.indexOf(u' ', from);
            if (blank >= 0 && blank < match.Start)
                from = blank + 1;
        }
    }
    qsizetype to = std::min<qsizetype>(text.size(), from + maxLength);
    if (match.IsValid())
        to = std::max(to, std::min<qsizetype>(text.size(), match.Start + match.Length));
    if (to < text.size()) {
        const qsizetype blank = text.lastIndexOf(u' ', to);
        if (blank > from + maxLength / 2 &&
            (!match.IsValid() || blank >= match.Start + match.Length))
            to = blank;
    }
    // A cut between the halves of a pair would leave half a character.
    if (from > 0 && from < text.size() && text[from].isLowSurrogate())
        ++from;
    if (to > from && to < text.size() && text[to - 1].isHighSurrogate())
        --to;

    TSearchSnippet snippet;
    const QString ellipsis = QStringLiteral("\u2026");
    if (from > 0)
        snippet.Text = ellipsis;
    const qsizetype offset = snippet.Text.size() - from;
    snippet.Text += text.mid(from, to - from);
    const bool cutEnd = to < text.size() || (sink.Full() && to == text.size());
    while (snippet.Text.endsWith(u' '))
        snippet.Text.chop(1);
    if (cutEnd)
        snippet.Text += ellipsis;
    if (match.IsValid())
        snippet.Match = {match.Start + offset, match.Length};
    return snippet;
}

TSearchSnippet TMemoMatcher::Snippet(QByteArrayView markupUtf16Le, int maxLength) const {
    return SnippetOf(BytesSource(markupUtf16Le), maxLength);
}

TSearchSnippet TMemoMatcher::Snippet(QStringView markup, int maxLength) const {
    const TStringSource source(markup);
    return SnippetOf(source.Units, maxLength);
}
