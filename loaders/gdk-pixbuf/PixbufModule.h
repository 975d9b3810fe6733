// The two functions gdk-pixbuf looks up in a loader module (built with GDK_PIXBUF_ENABLE_BACKEND,
// which shows the module records).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gmodule.h>

extern "C" {
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);
}
