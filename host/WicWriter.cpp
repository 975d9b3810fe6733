// JPEG and TIFF out on Windows through the Windows Imaging Component's encoders (Wine's under
// Wine), into a memory stream: JPEG at quality 0.9 as on Linux, TIFF with ZIP (deflate)
// compression. Windows has no WebP encoder: velmorin.exe says so instead.
#include <windows.h>
#include <objidl.h>
#include <ocidl.h>
#include <wincodec.h>

#include <cstdio>
#include <cstring>

#include "PictureOutputs.h"
#include "WicCom.h"

namespace host {
namespace {

// Returns false every time, so a caller can report a failed step and leave in one return
// statement. Text beyond 95 characters is cut off by snprintf.
bool Failed(const char* format, const char* step, HRESULT hr, std::string& error) {
    char text[96];
    std::snprintf(text, sizeof text, "cannot encode the %s (%s: error 0x%08lX)", format, step, static_cast<unsigned long>(hr));
    error = text;
    return false;
}

// One option of the encoder, where it has it (an encoder that lacks it keeps its default).
void SetOption(IPropertyBag2* options, const wchar_t* name, VARIANT value) {
    // Only the name is filled in; the rest of the option stays zero. The cast is there because
    // pstrName is declared writable.
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(name);
    options->Write(1, &option, &value);
}

// The encoder writes into a growing memory stream, and the result is copied to the caller's vector
// as the last step, so a failure on the way leaves the vector as it was.
bool Encode(const GUID& container, const char* format, const RgbPicture& picture, std::vector<uint8_t>& file,
            std::string& error) {
    // Checked before the sizes are cast to UINT below, where a negative one would turn into a huge
    // value.
    if (picture.width <= 0 || picture.height <= 0) {
        error = "the picture has no pixels to write";
        return false;
    }
    // Declared ahead of the COM pointers so that it is destroyed after them: each must be released
    // before CoUninitialize runs.
    ComScope com;
    Com<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  factory.Out());
    if (FAILED(hr)) return Failed(format, "factory", hr, error);
    Com<IStream> stream;
    // TRUE ties the memory block to the stream: it is freed with the stream's last release, so
    // nothing here frees it.
    if (FAILED(hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream.p))) return Failed(format, "stream", hr, error);
    Com<IWICBitmapEncoder> encoder;
    if (FAILED(hr = factory->CreateEncoder(container, nullptr, &encoder.p)))
        return Failed(format, "this system has no encoder for it", hr, error);
    if (FAILED(hr = encoder->Initialize(stream.p, WICBitmapEncoderNoCache))) return Failed(format, "encoder", hr, error);
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    if (FAILED(hr = encoder->CreateNewFrame(&frame.p, &options.p))) return Failed(format, "frame", hr, error);
    // The options have to be set before the frame's Initialize, which reads them from this bag.
    if (options.p != nullptr) {
        VARIANT value{};  // VT_EMPTY, as VariantInit makes it (without importing OLEAUT32 for it)
        if (IsEqualGUID(container, GUID_ContainerFormatJpeg)) {
            value.vt = VT_R4;
            value.fltVal = 0.9f;
            SetOption(options.p, L"ImageQuality", value);
        } else {
            value.vt = VT_UI1;
            value.bVal = WICTiffCompressionZIP;
            SetOption(options.p, L"TiffCompressionMethod", value);
        }
    }
    if (FAILED(hr = frame->Initialize(options.p))) return Failed(format, "frame", hr, error);
    const auto width = static_cast<UINT>(picture.width), height = static_cast<UINT>(picture.height);
    if (FAILED(hr = frame->SetSize(width, height))) return Failed(format, "size", hr, error);
    WICPixelFormatGUID pixels = GUID_WICPixelFormat24bppBGR;
    // The call may replace the format with the nearest one the encoder supports. The rows built
    // below are laid out as BGR, so any other answer ends the encoding.
    if (FAILED(hr = frame->SetPixelFormat(&pixels))) return Failed(format, "pixel format", hr, error);
    if (!IsEqualGUID(pixels, GUID_WICPixelFormat24bppBGR)) return Failed(format, "pixel format", E_NOTIMPL, error);
    // WIC takes blue, green, red; each row at a stride of whole 4-byte words.
    const size_t stride = (size_t{width} * 3 + 3) & ~size_t{3};
    // A width of 5 gives (15 + 3) & ~3 = 16 bytes a row; the one padding byte stays at the
    // vector's zero.
    std::vector<uint8_t> bgr(stride * height);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* from = &picture.rgb[(y * width + x) * 3];
            uint8_t* to = &bgr[y * stride + x * 3];
            to[0] = from[2], to[1] = from[1], to[2] = from[0];
        }
    if (FAILED(hr = frame->WritePixels(height, static_cast<UINT>(stride), static_cast<UINT>(bgr.size()), bgr.data())))
        return Failed(format, "pixels", hr, error);
    // The frame is committed first, then the file as a whole; the stream is complete only after
    // both.
    if (FAILED(hr = frame->Commit()) || FAILED(hr = encoder->Commit())) return Failed(format, "commit", hr, error);
    STATSTG stat{};
    HGLOBAL memory = nullptr;
    // The length comes from the stream, since the memory block can be larger than what was
    // written. STATFLAG_NONAME spares a name that would need freeing.
    if (FAILED(hr = stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(hr = GetHGlobalFromStream(stream.p, &memory)))
        return Failed(format, "stream", hr, error);
    const void* bytes = GlobalLock(memory);
    if (bytes == nullptr) return Failed(format, "stream", E_OUTOFMEMORY, error);
    const auto* begin = static_cast<const uint8_t*>(bytes);
    file.assign(begin, begin + stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    return true;
}

}  // namespace

bool EncodeJpeg(const RgbPicture& picture, std::vector<uint8_t>& file, std::string& error) {
    return Encode(GUID_ContainerFormatJpeg, "JPEG", picture, file, error);
}

// Any container other than JPEG gets the TIFF compression option in Encode.
bool EncodeTiff(const RgbPicture& picture, std::vector<uint8_t>& file, std::string& error) {
    return Encode(GUID_ContainerFormatTiff, "TIFF", picture, file, error);
}

// Leaves the vector untouched and fails with a message that suggests PNG instead.
bool EncodeWebp(const RgbPicture&, std::vector<uint8_t>&, std::string& error) {
    error = "velmorin.exe writes no WebP: Windows has no WebP encoder (convert to PNG, which keeps every pixel too)";
    return false;
}

}  // namespace host
