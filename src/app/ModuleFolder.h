#pragma once

#include <string>

namespace quillfen {

// The program's own library folder (lib/<arch>/quillfen beside its bin folder): the
// modules it loads only when it needs them, and the one Qt plug-in its command line
// draws with. Found from the running program's file, never from PATH or the working
// folder; empty when that file cannot be read.
std::string moduleFolder();

} // namespace quillfen
