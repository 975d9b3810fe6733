// stb_image compiled into the Windows build: Debian ships it for Linux as a library (libstb)
// and for other targets only as the header.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
