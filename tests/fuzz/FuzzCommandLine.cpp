// The command line's parser, with any arguments: the input's bytes parted at NUL
// bytes, as the kernel hands them over. Whatever it answers must be one line.
#include "app/CommandLine.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QList<QByteArray> arguments{QByteArrayLiteral("quillfen")};
    arguments += QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    const quillfen::CommandLine line = quillfen::parseCommandLine(arguments);
    // An error is one line, whatever the arguments held.
    if (line.action == quillfen::CommandLine::Action::Fail &&
        (line.text.contains(QLatin1Char('\n')) || line.text.contains(QLatin1Char('\r')) ||
         line.text.contains(QChar(0x1b))))
        std::abort();
    return 0;
}
