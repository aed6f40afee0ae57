#pragma once

#include <QString>

class QCoreApplication;

namespace quillfen {

// Our own texts in Chinese: installs the catalogue compiled into the program for
// the window (always) or the command line (under a Chinese locale). Returns
// whether it was installed.
bool installChineseTexts(QCoreApplication& app);

// Whether the user's locale asks for Chinese: the command line and the lines the
// window writes to standard error follow it, so that scripts reading English
// messages keep working under LANG=C.
bool localeIsChinese();

// A message of the file writer in the installed language. The writer words its
// failures "cannot write NAME: REASON" in English, the same on every route; the
// frame and the reason are looked up apart, so a path never needs a translation.
QString translatedWriteFailure(const QString& message);

// The same for standard error: translated only under a Chinese locale.
QString writeFailureForTerminal(const QString& message);

// A text for standard error: translated only under a Chinese locale. It needs no
// application object, so option errors, worded before one exists, follow the
// locale too. lupdate reads forTerminal("Context", "text") as translate().
QString forTerminal(const char* context, const char* text);
QString forTerminal(const char* context, const QString& text);

// One of QCommandLineParser's errors for standard error. Without an application
// object Qt words them in English, so each is matched against Qt's own wording and
// translated with the option's name it holds.
QString optionErrorForTerminal(const QString& qtError);

} // namespace quillfen
