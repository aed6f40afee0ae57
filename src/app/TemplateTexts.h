#pragma once

#include <QString>

namespace quillfen {

// The texts that the edit boxes start with, and the command line's defaults.
inline QString templateQuery() {
    return QStringLiteral("tamvek");
}

inline QString templateSuggestions() {
    return QStringLiteral("Tamvek");
}

} // namespace quillfen
