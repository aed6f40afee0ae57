#pragma once

#include <QString>
#include <vector>

namespace quillfen {

// Walks a text from its start and tells where it may be cut so that the part before
// the cut is laid out exactly as it is within the whole text, the rest of the text
// staying to its right. Left-to-right text can be cut anywhere; once right-to-left
// characters, numbers or directional controls appear, only after a left-to-right
// letter with no embedding, override, isolate or bracket pair still open, since only
// then can nothing after the cut change the direction of, or be moved in front of,
// what comes before it (the base direction being left to right).
class TextCut {
public:
    explicit TextCut(const QString& text) : m_text(text) {}

    // Takes in the characters up to (not including) end; never goes back.
    void scanTo(qsizetype end);
    qsizetype scanned() const { return m_scanned; }
    // Whether the text may be cut where the scan stands.
    bool cutHere() const;
    // Whether the scan met an invisible format character (a zero-width joiner, a
    // tag character): one that draws nothing and takes no width.
    bool metInvisible() const { return m_metInvisible; }

private:
    void take(char32_t c, QChar::Direction direction);

    const QString& m_text;
    qsizetype m_scanned = 0;
    bool m_reorders = false;
    bool m_unsafe = false;
    bool m_lastLeftToRight = false;
    bool m_metInvisible = false;
    // Open embeddings, overrides (false) and isolates (true), innermost last.
    std::vector<bool> m_open;
    // Closing brackets awaited, innermost last.
    std::vector<char32_t> m_brackets;
};

} // namespace quillfen
