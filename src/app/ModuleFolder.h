#pragma once

#include <string>

namespace quillfen {

// The program's own library folder (lib/<arch>/quillfen beside its bin folder): the
// modules it loads only when it needs them, and the one Qt plug-in its command line
// draws with. Found from the running program's file, never from PATH or the working
// folder; empty when that file cannot be read.
std::string moduleFolder();

// The file of that name in that folder; empty when the folder cannot be found.
std::string moduleBesideProgram(const char* file);

// The function `entry` of the module file `module` (a full path), which stays loaded
// until the process ends. When it cannot be had, says so on one line of standard
// error, naming `what` the module holds, and returns null.
void* moduleEntry(const std::string& module, const char* entry, const char* what);

} // namespace quillfen
