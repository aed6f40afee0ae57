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
    // Whether the scan met invisible format characters (zero-width joiners, tag
    // characters: no ink, no width) two or more in a row; the lone joiners between
    // the members of an emoji family do not count.
    bool metInvisibleRun() const { return m_metInvisibleRun; }

private:
    void take(char32_t c, QChar::Direction direction);

    const QString& m_text;
    qsizetype m_scanned = 0;
    bool m_reorders = false;
    bool m_unsafe = false;
    bool m_lastLeftToRight = false;
    qsizetype m_invisibleRun = 0;
    bool m_metInvisibleRun = false;
    // Open embeddings, overrides (false) and isolates (true), innermost last.
    std::vector<bool> m_open;
    // Closing brackets awaited, innermost last.
    std::vector<char32_t> m_brackets;
};

// One mark without width (an accent, an enclosing circle) repeated on one base
// beyond this draws no pixel more: each copy lands where the one before it did, or
// stacks above the ink the picture keeps. Blended again and again onto the same
// pixel, a colour channel moves by at least one step each time until it no longer
// moves at all, so after 255 copies one more changes nothing; yet each copy costs
// shaping and drawing.
constexpr qsizetype sameMarksKept = 256;

// The text with each run of one such mark cut to sameMarksKept; the text itself
// (shared, not copied) when no run is that long.
QString withoutExcessMarks(const QString& text);

// The text without the directional controls that cannot change a thing: beyond the
// deepest nesting the bidirectional algorithm follows (125 levels), a run of one
// embedding, override or isolate that nothing later closes only overflows, and a run
// of isolate ends with no isolate ever opened before it closes nothing. Each such run
// keeps enough of itself to still fill the nesting and to still stand next to its
// neighbours; the text itself (shared, not copied) when there is nothing to drop.
QString withoutOverflowingControls(const QString& text);

// One of the passes above over the whole text, remembering the last text it took
// and what it gave. Typing at the end of a text, or taking back what was typed
// there, changes nothing the pass finds in the rest when the characters typed are
// none it looks at (plain ones): what it gives then only gains or loses the same
// characters at its end, and a long text is not gone through again on every key.
class RememberedPass {
public:
    using Pass = QString (*)(const QString&);
    using IsPlain = bool (*)(char32_t);
    RememberedPass(Pass pass, IsPlain isPlain) : m_pass(pass), m_isPlain(isPlain) {}
    QString operator()(const QString& text);

private:
    bool plain(QStringView text) const;

    Pass m_pass;
    IsPlain m_isPlain;
    QString m_text, m_result;
    // Whether the pass gave the text itself.
    bool m_unchanged = false;
};

// The characters withoutExcessMarks and withoutOverflowingControls never look at
// twice: no mark, no directional control, no paragraph end.
bool isPlainForMarks(char32_t c);
bool isPlainForControls(char32_t c);

// A default-ignorable code point or a directional control: no ink and no width
// in any font (the fillers that some fonts give a width are not among them).
bool isInvisibleControl(char32_t c);

// Whether the text consists of such characters alone.
bool isInvisibleText(const QString& text);

} // namespace quillfen
