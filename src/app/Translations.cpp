#include "app/Translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

namespace quillfen {

namespace {

// The writer's context in the catalogue.
constexpr char writerContext[] = "FileWriter";

// Compiled in by qt_add_translations under its resource prefix.
const QString catalogueName = QStringLiteral(":/i18n/quillfen_zh_CN.qm");

// The catalogue for standard error, read once. QCoreApplication::translate() asks
// only the translators installed on an application object (Qt 6.4), and the
// command lines word their option errors before there is one.
const QTranslator& terminalCatalogue() {
    static QTranslator catalogue;
    static const bool loaded = catalogue.load(catalogueName);
    Q_UNUSED(loaded);
    return catalogue;
}

} // namespace

bool installChineseTexts(QCoreApplication& app) {
    auto* const translator = new QTranslator(&app);
    if (!translator->load(catalogueName)) {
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

QString forTerminal(const char* context, const char* text) {
    if (localeIsChinese())
        if (QString translated = terminalCatalogue().translate(context, text);
            !translated.isEmpty())
            return translated;
    return QString::fromUtf8(text);
}

QString forTerminal(const char* context, const QString& text) {
    return forTerminal(context, text.toUtf8().constData());
}

QString optionErrorForTerminal(const QString& qtError) {
    // What QCommandLineParser::parse() and errorText() can say (Qt 6.4).
    static const char* const wordings[] = {
        QT_TRANSLATE_NOOP("QCommandLineParser", "Unknown option '%1'."),
        QT_TRANSLATE_NOOP("QCommandLineParser", "Unknown options: %1."),
        QT_TRANSLATE_NOOP("QCommandLineParser", "Missing value after '%1'."),
        QT_TRANSLATE_NOOP("QCommandLineParser", "Unexpected value after '%1'."),
    };
    if (!localeIsChinese())
        return qtError;
    for (const char* wording : wordings) {
        const QStringList parts = QString::fromUtf8(wording).split(QStringLiteral("%1"));
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(parts.constFirst()) + QStringLiteral("(.*)") +
            QRegularExpression::escape(parts.constLast())));
        if (const auto match = pattern.match(qtError); match.hasMatch())
            return forTerminal("QCommandLineParser", wording).arg(match.captured(1));
    }
    return qtError;
}

} // namespace quillfen
