// Pictures of ours written from RGB rows: which format holds which depth, compression and
// container, worded once for every front end (velmorin encode, Python's Image.save), and the
// writers behind them.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "ArchiveWriter.h"
#include "CoreAccess.h"
#include "CoreHandles.h"
#include "PictureWriter.h"
#include "StoredPictures.h"
#include "velmorin.h"

namespace {

// The largest side: CMP sizes are signed 16-bit, and the other formats are held to the same.
constexpr int32_t kLargestSide = 32767;

// The settled form of a request, filled by PlanOf and read by vel_encode_rgb. No GMP or FMP is
// left in it: either becomes a CMP with szdd set.
struct Plan {
    std::string format;  // AMP, CMP or CP2
    int32_t depth = 24;
    bool compress = false;
    bool szdd = false;
};

// Fills the plan field by field and checks as it goes, so after a failure the plan is half filled
// and must not be used. Aliases are settled first, so that the rules on depth, compression and
// container deal with three names only.
vel_status PlanOf(const vel_encoding* encoding, int32_t width, Plan& plan, vel_error* error) {
    if (encoding == nullptr || encoding->format == nullptr)
        return core::Fail(error, VEL_ERR_ARGUMENT, "no encoding given");
    std::string name;
    // The loop ends at nine characters, already too many to match a name, so a long string costs
    // little. toupper needs the unsigned char cast because a negative char is outside its range.
    for (const char* c = encoding->format; *c != '\0' && name.size() <= 8; ++c)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    plan.szdd = encoding->szdd != 0;
    plan.compress = encoding->compress != 0;
    if (name == "GMP" || name == "FMP") {
        name = "CMP";  // one format under two names: a CMP in an SZDD container
        plan.szdd = true;
    } else if (name != "AMP" && name != "CMP" && name != "CP2") {
        // The message quotes up to 16 characters as the caller spelled them, not the shortened
        // capitals.
        return core::Fail(error, VEL_ERR_ARGUMENT,
                          "not a picture format of ours: " + std::string(encoding->format, strnlen(encoding->format, 16)) +
                              " (AMP, CMP, CP2, GMP or FMP)");
    }
    plan.format = name;
    // Depth 0 means 24 from here on, so a CMP 2 pixels wide with depth 0 counts as 24 bits and is
    // refused by the width rule below.
    plan.depth = encoding->depth == 0 ? 24 : encoding->depth;
    if (plan.depth != 8 && plan.depth != 16 && plan.depth != 24)
        return core::Fail(error, VEL_ERR_ARGUMENT, "a stored pixel holds 8, 16 or 24 bits, not " + std::to_string(plan.depth));
    if (name == "AMP" && plan.depth == 16)
        return core::Fail(error, VEL_ERR_ARGUMENT, "an AMP picture holds 8 or 24 bits a pixel");
    // The alias is already resolved, so a GMP or FMP that asks for compression is refused here as
    // a CMP.
    if (plan.compress && name != "CP2")
        return core::Fail(error, VEL_ERR_ARGUMENT,
                          "only a CP2 picture compresses its pixel block (a CMP is compressed in an SZDD container)");
    if (plan.szdd && name == "AMP")
        return core::Fail(error, VEL_ERR_ARGUMENT, "an AMP picture cannot be stored in an SZDD container");
    // A CMP tells its depth from the row length only; below 3 pixels it reads as 8 bits.
    if (width >= 0 && width < 3 && name == "CMP" && plan.depth > 8)
        return core::Fail(error, VEL_ERR_ARGUMENT, "a CMP picture narrower than 3 pixels can only hold 8 bits a pixel");
    return VEL_OK;
}

}  // namespace

extern "C" {

// Runs the same PlanOf as vel_encode_rgb and drops the plan. A negative width skips the CMP width
// rule, which serves a caller that has no picture size yet.
vel_status vel_check_encoding(const vel_encoding* encoding, int32_t width, vel_error* error) {
    core::Clear(error);
    Plan plan;
    return PlanOf(encoding, width, plan, error);
}

// On VEL_OK the caller owns the block in *bytes and gives it back through vel_free. Once the
// output pointers are accepted, a failure leaves them at null and 0.
vel_status vel_encode_rgb(const uint8_t* rgb, size_t stride, int32_t width, int32_t height,
                          const vel_encoding* encoding, void** bytes, size_t* size, vel_error* error) {
    core::Clear(error);
    if (bytes == nullptr || size == nullptr) return core::Fail(error, VEL_ERR_ARGUMENT, "no place for the bytes given");
    *bytes = nullptr;
    *size = 0;
    if (width <= 0 || height <= 0) return core::Fail(error, VEL_ERR_EMPTY, core::NoPixelsWords(width, height));
    if (width > kLargestSide || height > kLargestSide)
        return core::Fail(error, VEL_ERR_LIMIT, "picture too large (" + std::to_string(width) + " x " +
                                                    std::to_string(height) + "; our formats hold at most " +
                                                    std::to_string(kLargestSide) + " a side)");
    const size_t rowBytes = static_cast<size_t>(width) * 3;  // below 2^17: no wrap
    if (rgb == nullptr || stride < rowBytes)
        return core::Fail(error, VEL_ERR_ARGUMENT, "no rows given, or rows shorter than 3 bytes a pixel");
    Plan plan;
    if (const vel_status s = PlanOf(encoding, width, plan, error); s != VEL_OK) return s;
    try {
        host::RgbPicture picture;
        picture.width = width;
        picture.height = height;
        // At the largest size this is 98301 * 32767 = 3221028867 bytes, which still fits a 32-bit
        // size_t.
        picture.rgb.resize(rowBytes * static_cast<size_t>(height));
        // Packs the rows and drops any padding. With width 5 and stride 16, row 2 is read at byte
        // 32 and stored at byte 30.
        for (size_t y = 0; y < static_cast<size_t>(height); ++y)
            std::memcpy(&picture.rgb[y * rowBytes], rgb + y * stride, rowBytes);
        const writers::StoredPicture stored = host::ToStoredPicture(picture, plan.depth);
        writers::Bytes out;
        if (plan.format == "AMP") out = writers::WriteAmp(stored);
        else if (plan.format == "CMP") out = writers::WriteCmp(stored);
        else out = writers::WriteCp2(stored, plan.compress ? writers::PixelBlock::Compressed : writers::PixelBlock::Stored);
        // The container goes around the finished CMP or CP2 bytes, so it has to come after the
        // format's writer.
        if (plan.szdd) out = writers::WriteSzdd(out);
        // The vector frees its own memory on return, so the result moves to a malloc block that
        // vel_free can release.
        void* block = std::malloc(out.size());
        if (block == nullptr) return core::Fail(error, VEL_ERR_MEMORY, "no memory for the picture written");
        std::memcpy(block, out.data(), out.size());
        *bytes = block;
        *size = out.size();
        return VEL_OK;
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it must be caught first or it would be
        // reported as a bad argument.
        return core::Fail(error, VEL_ERR_MEMORY, "no memory for a picture of " + std::to_string(width) + " x " +
                                                     std::to_string(height));
    } catch (const std::exception& e) {
        // The writers refuse what the checks above already rule out; nothing escapes a C call.
        return core::Fail(error, VEL_ERR_ARGUMENT, std::string("the picture cannot be written: ") + e.what());
    }
}

}  // extern "C"
