// The two plug-ins linked into the page's module, found by the names the plug-in set loads.
#include "BuiltInModules.h"

extern const BuiltInModule kBuiltIn_archplug;
extern const BuiltInModule kBuiltIn_pictplug;

const BuiltInModule* FindBuiltInModule(const std::string& fileName) {
    for (const BuiltInModule* module : {&kBuiltIn_archplug, &kBuiltIn_pictplug})
        if (fileName == module->fileName) return module;
    return nullptr;
}
