#include "app/Translations.h"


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

QString translatedWriteFailure(const QString& message) {
    const auto translated = [](const QString& text) {
        return QCoreApplication::translate(writerContext, text.toUtf8().constData());
    };
    const QString frame = QStringLiteral("cannot write ");
    if (!message.startsWith(frame))
        return translated(message);
    // The name is shown as the writer escaped it and may hold ": " itself; the
    // reason is the first tail that the catalogue knows.
    for (qsizetype colon = message.indexOf(QLatin1String(": "), frame.size()); colon >= 0;
         colon = message.indexOf(QLatin1String(": "), colon + 1)) {
        const QString reason = message.mid(colon + 2);
        const QString translatedReason = translated(reason);
        if (translatedReason == reason)
            continue;
        QString name = message.mid(frame.size(), colon - frame.size());
        if (name == QLatin1String("to standard output"))
            name = translated(name);
        return QCoreApplication::translate(writerContext, "cannot write %1: %2")
            .arg(name, translatedReason);
    }
    return message;
}

QString writeFailureForTerminal(const QString& message) {
    return localeIsChinese() ? translatedWriteFailure(message) : message;
}

QString forTerminal(const char* context, const QString& text) {
    return localeIsChinese() ? QCoreApplication::translate(context, text.toUtf8().constData()) : text;
}

} // namespace quillfen
