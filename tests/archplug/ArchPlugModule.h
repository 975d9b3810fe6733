// archplug's exports as the tests call them: the module next to the test program, loaded once.
#pragma once

#include "PluginModule.h"
#include "TestSupport.h"

struct ArchPlugModule {
    PluginModule module = testsupport::LoadPlugin("archplug");
    GetPluginInfoFn getPluginInfo = module.Get<GetPluginInfoFn>("GetPluginInfo");
    IsSupportedFn isSupported = module.Get<IsSupportedFn>("IsSupported");
    GetArchiveInfoFn getArchiveInfo = module.Get<GetArchiveInfoFn>("GetArchiveInfo");
    GetFileInfoFn getFileInfo = module.Get<GetFileInfoFn>("GetFileInfo");
    GetFileFn getFile = module.Get<GetFileFn>("GetFile");
};

inline ArchPlugModule& Arch() {
    static ArchPlugModule plugin;
    return plugin;
}
