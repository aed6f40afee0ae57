#include "picture/TextCut.h"

#include <QChar>
#include <algorithm>

namespace quillfen {

namespace {

// Beyond these depths the bidirectional algorithm stops pairing in its own ways;
// such texts are simply never cut.
constexpr std::size_t deepestNesting = 60;
constexpr std::size_t deepestBrackets = 60;

} // namespace

void TextCut::scanTo(qsizetype end) {
    end = std::min(end, m_text.size());
    while (m_scanned < end) {
        char32_t c = m_text.at(m_scanned).unicode();
        qsizetype size = 1;
        if (QChar::isHighSurrogate(c) && m_scanned + 1 < m_text.size() &&
            m_text.at(m_scanned + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(m_text.at(m_scanned), m_text.at(m_scanned + 1));
            size = 2;
        }
        // A cut between the halves of a pair is never made: take both.
        take(c, QChar::direction(c));
        m_scanned += size;
    }
}

bool TextCut::cutHere() const {
    if (m_scanned >= m_text.size())
        return true;
    if (m_text.at(m_scanned).isLowSurrogate())
        return false;
    if (!m_reorders)
        return true;
    return !m_unsafe && m_lastLeftToRight && m_open.empty() && m_brackets.empty();
}

void TextCut::take(char32_t c, QChar::Direction direction) {
    m_lastLeftToRight = direction == QChar::DirL;
    if (direction != QChar::DirBN || QChar::category(c) != QChar::Other_Format)
        m_invisibleRun = 0;
    else if (++m_invisibleRun > 1)
        m_metInvisibleRun = true;
    switch (direction) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        m_reorders = true;
        break;
    case QChar::DirLRE:
    case QChar::DirRLE:
    case QChar::DirLRO:
    case QChar::DirRLO:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
        m_reorders = true;
        // Once too deep the text is never cut again, so the stack stops growing:
        // searched by every isolate's end, 16,000 open overrides would cost the
        // square of the text's length.
        if (!m_unsafe)
            m_open.push_back(direction == QChar::DirLRI || direction == QChar::DirRLI ||
                             direction == QChar::DirFSI);
        m_unsafe = m_unsafe || m_open.size() > deepestNesting;
        break;
    case QChar::DirPDF:
        // Closes the innermost embedding or override, never across an isolate.
        if (!m_open.empty() && !m_open.back())
            m_open.pop_back();
        break;
    case QChar::DirPDI:
        // Closes the innermost isolate and whatever was opened inside it.
        if (const auto isolate = std::find(m_open.rbegin(), m_open.rend(), true);
            isolate != m_open.rend())
            m_open.erase(std::next(isolate).base(), m_open.end());
        break;
    default:
        break;
    }
    // Brackets pair up and take the direction of what they enclose, which may lie
    // beyond the cut. Pairs are found as the bidirectional algorithm finds them: a
    // closing bracket ends the innermost open pair it matches, and those inside it.
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Punctuation_Open && QChar::hasMirrored(c)) {
        if (!m_unsafe)
            m_brackets.push_back(QChar::mirroredChar(c));
        m_unsafe = m_unsafe || m_brackets.size() > deepestBrackets;
    } else if (category == QChar::Punctuation_Close) {
        if (const auto opener = std::find(m_brackets.rbegin(), m_brackets.rend(), c);
            opener != m_brackets.rend())
            m_brackets.erase(std::next(opener).base(), m_brackets.end());
    }
}

QString withoutExcessMarks(const QString& text) {
    QString result;
    qsizetype copiedTo = 0, run = 0;
    char32_t previous = 0;
    // Whether the repeated character is a mark, looked up once per run of it: a run
    // may be 32,000 long.
    enum class Known { no, mark, notMark } previousIsMark = Known::no;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text.at(i).unicode();
        qsizetype size = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            size = 2;
        }
        // The category only for a repeat: this runs over the whole text on every
        // keystroke, and most characters differ from the one before.
        const auto isMark = [](char32_t c) {
            const QChar::Category category = QChar::category(c);
            return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
        };
        if (c != previous) {
            previousIsMark = Known::no;
            run = 1;
        } else {
            if (previousIsMark == Known::no)
                previousIsMark = isMark(c) ? Known::mark : Known::notMark;
            if (previousIsMark == Known::notMark) {
                run = 1;
            } else if (++run > sameMarksKept) {
                // Dropped: copy what came before it.
                result.append(QStringView(text).sliced(copiedTo, i - copiedTo));
                copiedTo = i + size;
            }
        }
        previous = c;
        i += size;
        // The rest of a run of one character that is no mark changes nothing.
        if (previousIsMark == Known::notMark && !QChar::isSurrogate(c)) {
            while (i < text.size() && text.at(i).unicode() == c)
                ++i;
        }
    }
    if (copiedTo == 0)
        return text;
    result.append(QStringView(text).sliced(copiedTo));
    return result;
}

QString withoutOverflowingControls(const QString& text) {
    // One more than the 63 openers of one kind that fill the 125 levels of nesting
    // from anywhere.
    constexpr qsizetype openersKept = 64;
    constexpr qsizetype isolateEndsKept = 2;
    constexpr char16_t pdf = 0x202C, pdi = 0x2069;
    const auto isEmbedding = [](char16_t c) {
        return c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E;
    };
    const auto isIsolate = [](char16_t c) { return c >= 0x2066 && c <= 0x2068; };
    // Runs over the whole text on every keystroke (at its start at least): plain
    // searches only, and most texts hold no control at all.
    const char16_t* const units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    const auto isControl = [](char16_t c) {
        return char16_t(c - 0x202A) <= 0x202E - 0x202A || char16_t(c - 0x2066) <= 0x2069 - 0x2066;
    };
    // A paragraph's end (bidirectional class B) starts the nesting afresh: such
    // texts are left as they are.
    const auto endsParagraph = [](char16_t c) {
        return c == u'\n' || c == u'\r' || char16_t(c - 0x1C) <= 2 || c == 0x85 || c == 0x2029;
    };
    if (std::none_of(units, units + size, isControl) ||
        std::any_of(units, units + size, endsParagraph))
        return text;
    const auto lastOf = [units, size](char16_t wanted) {
        qsizetype i = size;
        while (i > 0 && units[i - 1] != wanted)
            --i;
        return i - 1;
    };
    const qsizetype lastPdf = lastOf(pdf), lastPdi = lastOf(pdi);
    const qsizetype firstIsolate = std::find_if(units, units + size, isIsolate) - units;
    QString result;
    qsizetype copiedTo = 0;
    for (qsizetype start = 0; start < text.size();) {
        const char16_t c = text.at(start).unicode();
        qsizetype end = start + 1;
        while (end < text.size() && text.at(end).unicode() == c)
            ++end;
        qsizetype kept = end - start;
        // Overflowing embeddings are closed only by the ends of embeddings, overflowing
        // isolates by the ends of isolates (and they keep embeddings' ends from closing).
        if (isEmbedding(c) && lastPdf < start)
            kept = openersKept;
        else if (isIsolate(c) && lastPdf < start && lastPdi < start)
            kept = openersKept;
        else if (c == pdi && firstIsolate > start)
            kept = isolateEndsKept;
        if (end - start > kept) {
            result.append(QStringView(text).sliced(copiedTo, start + kept - copiedTo));
            copiedTo = end;
        }
        start = end;
    }
    if (copiedTo == 0)
        return text;
    result.append(QStringView(text).sliced(copiedTo));
    return result;
}

bool isPlainForMarks(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing;
}

bool isPlainForControls(char32_t c) {
    const bool control = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    const bool paragraphEnd =
        c == u'\n' || c == u'\r' || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
    return !control && !paragraphEnd;
}

bool RememberedPass::plain(QStringView text) const {
    // A surrogate at either end: typed or taken back by halves.
    if (!text.isEmpty() && (text.front().isLowSurrogate() || text.back().isHighSurrogate()))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!m_isPlain(c))
            return false;
    }
    return true;
}

QString RememberedPass::operator()(const QString& text) {
    QString result;
    const QStringView last(m_text);
    if (!m_text.isNull() && text.size() >= last.size() && QStringView(text).startsWith(last) &&
        plain(QStringView(text).sliced(last.size()))) {
        result = m_unchanged ? text : m_result + QStringView(text).sliced(last.size()).toString();
    } else if (!m_text.isNull() && text.size() < last.size() && last.startsWith(text) &&
               plain(last.sliced(text.size()))) {
        result = m_unchanged ? text : m_result.chopped(last.size() - text.size());
    } else {
        result = m_pass(text);
    }
    m_unchanged = result.constData() == text.constData();
    m_text = text;
    m_result = result;
    return result;
}

bool isInvisibleControl(char32_t c) {
    // Default_Ignorable_Code_Point, without the Hangul fillers (U+115F, U+1160,
    // U+3164, U+FFA0) and the Khmer inherent vowels (U+17B4, U+17B5), which some
    // fonts draw as a blank of some width.
    static constexpr std::pair<char32_t, char32_t> ranges[] = {
        {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x180B, 0x180F},
        {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0xFE00, 0xFE0F},
        {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
        {0xE0000, 0xE0FFF}};
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool isInvisibleText(const QString& text) {
    // The ranges searched once per run of one character (32,000 isolates); none
    // known invisible yet (no character is 0x110000).
    char32_t known = 0x110000;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
            ++i;
        }
        if (c == known)
            continue;
        if (!isInvisibleControl(c))
            return false;
        known = c;
        // The rest of its run at once.
        if (!QChar::isSurrogate(c)) {
            while (i + 1 < text.size() && text.at(i + 1).unicode() == c)
                ++i;
        }
    }
    return true;
}

} // namespace quillfen
