/*
 * Registers a factory with Qt's accessibility layer that gives this program's widgets the roles
 * and interfaces Qt cannot infer for them. Link labels become pressable links. Edit boxes get a
 * text interface over the whole text instead of the shown window, so every offset a client sends
 * or receives counts from the start of the whole text and is passed through the box's whole-text
 * methods. The main window and the drawing panel get fixed roles. Separately, describePicture
 * builds the sentence a screen reader speaks for the picture.
 */
#include "ui/Accessibility.h"

#include "ui/EditBox.h"
#include "ui/LinkLabel.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <algorithm>

namespace quillfen {

namespace {

// Offers the press action first, ahead of whatever the base widget lists. Pressing calls activate
// on the label, and any other action name goes to the base.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == pressAction())
            static_cast<LinkLabel*>(widget())->activate();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt's own interface for a line edit (QAccessibleLineEdit, private) reads only what
// the QLineEdit holds, the window of a long text: this one reads and edits the whole
// text, and otherwise says what Qt's says.
class EditBoxAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit EditBoxAccessible(EditBox* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    EditBox* box() const { return static_cast<EditBox*>(widget()); }

    // The whole text is read out as the value only in Normal echo mode; a hidden or password box
    // falls back to what Qt's own interface says. An empty description falls back to the
    // placeholder.
    QString text(QAccessible::Text kind) const override {
        QString said;
        if (kind == QAccessible::Value && box()->echoMode() == QLineEdit::Normal)
            said = box()->wholeText();
        if (said.isEmpty())
            said = QAccessibleWidget::text(kind);
        if (said.isEmpty() && kind == QAccessible::Description)
            said = box()->placeholderText();
        return said;
    }

    void setText(QAccessible::Text kind, const QString& text) override {
        if (kind == QAccessible::Value)
            box()->setWholeText(text);
        else
            QAccessibleWidget::setText(kind, text);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (box()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        state.selectableText = true;
        return state;
    }

    // Both text interfaces are this same object, so a client asking for either one reaches the
    // whole-text methods below; any other type is answered by the base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Only index 0 exists. With nothing selected, both ends report 0; a selection starting at 5
    // with length 3 reports 5 and 8.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && box()->wholeSelectionLength() > 0) {
            *start = int(box()->wholeSelectionStart());
            *end = *start + int(box()->wholeSelectionLength());
        }
    }
    int selectionCount() const override { return box()->wholeSelectionLength() > 0 ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Setting the caret where it already stands collapses the selection to it.
    void removeSelection(int index) override {
        if (index == 0)
            setCursorPosition(cursorPosition());
    }
    // Anchor and cursor go straight to setWholeSelection, which clamps them and may move the
    // window to show them.
    void setSelection(int index, int start, int end) override {
        if (index == 0)
            box()->setWholeSelection(start, end);
    }
    int cursorPosition() const override { return int(box()->wholeCursorPosition()); }
    void setCursorPosition(int position) override {
        box()->setWholeSelection(position, position);
    }
    QString text(int start, int end) const override {
        if (start < 0 || end < start)
            return QString();
        return box()->wholeText().mid(start, end - start);
    }
    int characterCount() const override { return int(box()->wholeLength()); }
    QRect characterRect(int offset) const override {
        // Qt knows where each character is drawn only privately; the caret's place it tells.
        if (offset != cursorPosition())
            return QRect();
        const QRect caret = box()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        return QRect(box()->mapToGlobal(caret.topLeft()), caret.size());
    }
    // cursorPositionAt gives an offset inside the window, so the window's start is added: a window
    // starting at 1000 and a point over its twelfth unit gives 1012.
    int offsetAtPoint(const QPoint& point) const override {
        return int(box()->windowStart()) + box()->cursorPositionAt(box()->mapFromGlobal(point));
    }
    // Setting the end first lets the box move its window to show the end; setting the start second
    // leaves the caret at the start.
    void scrollToSubstring(int start, int end) override {
        setCursorPosition(end);
        setCursorPosition(start);
    }
    // No text attributes are reported; the empty range sits at the asked offset.
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return QString();
    }

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    // With length 10, start -3 and end 4 become 0 and 4. With start 8 and end 5, end is raised to
    // 8, so nothing is removed and the text is inserted at 8.
    void replaceText(int start, int end, const QString& text) override {
        // Any client on the accessibility bus may send any numbers; QString::replace
        // takes no negative length.
        const int length = int(box()->wholeLength());
        start = std::clamp(start, 0, length);
        end = std::clamp(end, start, length);
        box()->setWholeText(box()->wholeText().replace(start, end - start, text));
    }
};

// A QLineEdit that is not an EditBox falls through to nullptr, which lets Qt build its own
// interface for it.
QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    // An edit box is a QLineEdit to the meta-object system.
    if (className == QLatin1String("QLineEdit"))
        if (auto* const box = dynamic_cast<EditBox*>(object))
            return new EditBoxAccessible(box);
    if (className == QLatin1String("quillfen::LinkLabel"))
        return new LinkAccessible(static_cast<LinkLabel*>(object));
    // A plain widget reads as a client area; the main window is a window (a frame).
    if (className == QLatin1String("quillfen::MainWindow"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (className == QLatin1String("quillfen::DrawingPanel"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    return nullptr;
}

} // namespace

void installAccessibility() {
    // The static runs this lambda only on the first call, so repeated calls never add the factory
    // twice.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

QString describePicture(SearchEngine engine, PictureStyle style, const QString& query,
                        const QString& suggestions) {
    const QString site =
        engine == SearchEngine::Google ? QStringLiteral("谷歌") : QStringLiteral("百度");
    // With no results, only the search word is shown; otherwise the suggestions come first, then
    // the search word.
    if (style == PictureStyle::NoResults)
        return QCoreApplication::translate("Accessibility", "%1 — no results for: %2")
            .arg(site, query);
    return QCoreApplication::translate("Accessibility", "%1 — did you mean: %2 (search word: %3)")
        .arg(site, suggestions, query);
}

} // namespace quillfen
