// The two plug-ins' exports as the tests call them: each module next to the test program,
// loaded once for the whole program, natively and under Wine alike.
#pragma once

#include "PluginModule.h"
#include "TestSupport.h"

// Members are initialised in the order they are declared, so module must stay first: each pointer
// below is looked up through it. Whole() is false as soon as one export was not found.
struct ArchPlugModule {
    PluginModule module = testsupport::LoadPlugin("archplug");
    GetPluginInfoFn getPluginInfo = module.Get<GetPluginInfoFn>("GetPluginInfo");
    IsSupportedFn isSupported = module.Get<IsSupportedFn>("IsSupported");
    GetArchiveInfoFn getArchiveInfo = module.Get<GetArchiveInfoFn>("GetArchiveInfo");
    GetFileInfoFn getFileInfo = module.Get<GetFileInfoFn>("GetFileInfo");
    GetFileFn getFile = module.Get<GetFileFn>("GetFile");
    bool Whole() const { return getPluginInfo && isSupported && getArchiveInfo && getFileInfo && getFile; }
};

struct PictPlugModule {
    PluginModule module = testsupport::LoadPlugin("pictplug");
    GetPluginInfoFn getPluginInfo = module.Get<GetPluginInfoFn>("GetPluginInfo");
    IsSupportedFn isSupported = module.Get<IsSupportedFn>("IsSupported");
    GetPictureInfoFn getPictureInfo = module.Get<GetPictureInfoFn>("GetPictureInfo");
    GetPictureFn getPicture = module.Get<GetPictureFn>("GetPicture");
    // The preview export shares GetPicture's function type, so tests can call both with the same
    // arguments.
    GetPictureFn getPreview = module.Get<GetPictureFn>("GetPreview");
    bool Whole() const { return getPluginInfo && isSupported && getPictureInfo && getPicture && getPreview; }
};

inline ArchPlugModule& Arch() {
    // A local static is built once, on the first call, even if several threads arrive together,
    // and lasts until the program ends, so pointers copied from it stay usable in every test.
    static ArchPlugModule plugin;
    return plugin;
}

inline PictPlugModule& Pict() {
    static PictPlugModule plugin;
    return plugin;
}
