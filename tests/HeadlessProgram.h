#pragma once

#include <QProcessEnvironment>

namespace quillfen::testing {

// This process's environment without any display, as a script on a server has it.
inline QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace quillfen::testing
