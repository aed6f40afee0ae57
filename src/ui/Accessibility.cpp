#include "ui/Accessibility.h"

#include "ui/LinkLabel.h"

#include <QAccessibleWidget>
#include <QCoreApplication>

namespace quillfen {

namespace {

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

QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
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
    if (style == PictureStyle::NoResults)
        return QCoreApplication::translate("Accessibility", "%1 — no results for: %2")
            .arg(site, query);
    return QCoreApplication::translate("Accessibility", "%1 — did you mean: %2 (search word: %3)")
        .arg(site, suggestions, query);
}

} // namespace quillfen
