#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace quillfen {

// The maker's web site, opened with the bare query that the site expects.
QUrl siteAddress();
// The maker's page on a microblog service.
QUrl microblogAddress();

// What a link label shows for its address: the site without its query, and
// without the scheme so that it fits a narrow label.
QString linkLabelText(const QUrl& address);

// Hands an address to the desktop's browser. Returns false for anything but an
// http or https address, which is never opened.
using UrlOpener = std::function<bool(const QUrl&)>;
bool openWebAddress(const QUrl& address, const UrlOpener& opener);
// The desktop's own way of opening a web address.
bool openWithDesktop(const QUrl& address);

} // namespace quillfen
