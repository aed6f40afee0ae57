#include "app/Translations.h"

#include "output/FileWriter.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace quillfen {

namespace {

// The writer's context in the catalogue.
constexpr char writerContext[] = "FileWriter";

} // namespace

bool installChineseTexts(QCoreApplication& app) {
    auto* const translator = new QTranslator(&app);
    // Compiled in by qt_add_translations under its resource prefix.
    if (!translator->load(QStringLiteral(":/i18n/quillfen_zh_CN.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool localeIsChinese() {
    return QLocale::system().language() == QLocale::Chinese;
}

QString translatedWriteFailure(const QString& message, const QString& path) {
    // The name as the writer shows it: the path, or standard output by any of its names.
    const QString shownName =
        isStandardOutputName(path) ? QStringLiteral("to standard output") : path;
    const QString prefix = QStringLiteral("cannot write %1: ").arg(shownName);
    if (!message.startsWith(prefix))
        return QCoreApplication::translate(writerContext, message.toUtf8().constData());
    const QString reason = message.mid(prefix.size());
    const QString name = isStandardOutputName(path)
                             ? QCoreApplication::translate(writerContext, "to standard output")
                             : path;
    return QCoreApplication::translate(writerContext, "cannot write %1: %2")
        .arg(name, QCoreApplication::translate(writerContext, reason.toUtf8().constData()));
}

QString writeFailureForTerminal(const QString& message, const QString& path) {
    return localeIsChinese() ? translatedWriteFailure(message, path) : message;
}

QString forTerminal(const char* context, const QString& text) {
    return localeIsChinese() ? QCoreApplication::translate(context, text.toUtf8().constData()) : text;
}

} // namespace quillfen
