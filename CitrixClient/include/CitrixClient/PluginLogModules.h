// Registration of the plug-in's log modules at process attach, shared by every build of the
// plug-in DLL.
#pragma once

#include <string>

// The loaded module's path with its extension replaced by ".INI"; empty when unknown.
std::string PluginIniPath(const char* moduleName);

// Registers the plug-in's own tag without an INI file, then the common, client and file-header
// libraries' tags with the INI file named after the module.
void InitializePluginLogModules();
