#include "output/MakerLinks.h"

#include <QDesktopServices>

namespace quillfen {

QUrl siteAddress() {
    return QUrl(QStringLiteral(QUILLFEN_SITE_ADDRESS));
}

QUrl microblogAddress() {
    return QUrl(QStringLiteral(QUILLFEN_MICROBLOG_ADDRESS));
}

QString linkLabelText(const QUrl& address) {
    QUrl shown = address;
    shown.setQuery(QString());
    if (shown.path() == QLatin1String("/"))
        shown.setPath(QString());
    QString text = shown.toDisplayString(QUrl::RemoveScheme | QUrl::StripTrailingSlash);
    // A plain prefix test: a regular expression here would load and compile a whole
    // regular expression engine at start-up for two labels.
    if (text.startsWith(QLatin1String("//")))
        text.remove(0, 2);
    return text;
}

bool openWebAddress(const QUrl& address, const UrlOpener& opener) {
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return opener(address);
}

bool openWithDesktop(const QUrl& address) {
    return QDesktopServices::openUrl(address);
}

} // namespace quillfen
