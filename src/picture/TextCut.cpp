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
        m_open.push_back(direction == QChar::DirLRI || direction == QChar::DirRLI ||
                         direction == QChar::DirFSI);
        m_unsafe = m_unsafe || m_open.size() > deepestNesting;
        break;
    case QChar::DirBN:
        m_metInvisible = m_metInvisible || QChar::category(c) == QChar::Other_Format;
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
        m_brackets.push_back(QChar::mirroredChar(c));
        m_unsafe = m_unsafe || m_brackets.size() > deepestBrackets;
    } else if (category == QChar::Punctuation_Close) {
        if (const auto opener = std::find(m_brackets.rbegin(), m_brackets.rend(), c);
            opener != m_brackets.rend())
            m_brackets.erase(std::next(opener).base(), m_brackets.end());
    }
}

} // namespace quillfen
