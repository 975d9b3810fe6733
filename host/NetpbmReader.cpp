// PNM, netpbm's formats: bitmaps (P1 plain, P4 raw), grey maps (P2, P5) and pixel maps (P3, P6).
//
//   header  the magic, then width, height and (but for bitmaps) maxval, as decimal numbers
//           between white space and # comments (a comment runs to the end of its line)
//   raw     one white space byte after the last number (or a comment, to its line end), then
//           the rows: samples of 1 byte up to maxval 255, of 2 bytes big-endian from 256 on;
//           P4 rows are bits, most significant first, 1 black, each row padded to a byte
//   plain   samples as decimal numbers between white space and comments; a P1 sample is one
//           digit, 0 or 1, and needs nothing between it and the next
//
// Samples are scaled to 8 bits as (v * 255 + maxval / 2) / maxval. A sample above maxval is
// refused, as is a raster that ends early; a file may hold more pictures after the first, and
// only the first is read. P7 (PAM) is refused by name.
#include <vector>

#include "PictureReaders.h"

namespace host::readers {

namespace {

constexpr uint32_t kLargestMaxval = 65535;
constexpr uint64_t kLargestNumber = 0xFFFFFFFF;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
uint32_t Digit(uint8_t c) { return uint32_t{c} - '0'; }

class Netpbm {
public:
    explicit Netpbm(const Request& in) : data_(in.data), size_(in.size) {}

    bool Read(const Request& in, RgbPicture& picture, std::string& error) {
        const uint8_t kind = data_[1];
        if (kind == '7') return Fail("PAM (P7) is not read; save it as PNG or PPM", error);
        bitmap_ = kind == '1' || kind == '4';
        plain_ = kind <= '3';
        channels_ = kind == '3' || kind == '6' ? 3 : 1;
        pos_ = 2;
        uint64_t width = 0, height = 0, maxval = 1;
        if (!Number("width", width, error) || !Number("height", height, error)) return false;
        if (!bitmap_ && !Number("maxval", maxval, error)) return false;
        if (maxval == 0 || maxval > kLargestMaxval)
            return Fail("the PNM maxval " + std::to_string(maxval) + " is out of range (1 to 65535)", error);
        if (!plain_ && !EndOfHeader(error)) return false;
        if (!FitsLimits(width, height, in.limits, error)) return false;
        maxval_ = static_cast<uint32_t>(maxval);
        const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
        // Raw rows are all there or the file is refused, before anything is allocated.
        if (!plain_) {
            const uint64_t sampleBytes = maxval_ > 255 ? 2 : 1;
            const uint64_t rowBytes = bitmap_ ? (width + 7) / 8 : width * channels_ * sampleBytes;
            const uint64_t need = rowBytes * height, have = size_ - pos_;
            if (have < need)
                return Fail("the PNM data ends early (" + std::to_string(have) + " of " + std::to_string(need) +
                                " bytes)",
                            error);
        }
        StartPicture(w, h, in.background, picture);
        scale_.resize(maxval_ + 1);
        for (uint32_t v = 0; v <= maxval_; ++v) scale_[v] = static_cast<uint8_t>((v * 255 + maxval_ / 2) / maxval_);
        return bitmap_ ? Bits(w, h, picture, error) : Samples(w, h, picture, error);
    }

private:
    bool Fail(const std::string& why, std::string& error) const {
        error = why;
        return false;
    }

    // White space and comments before a number (and between plain samples).
    void SkipSpace() {
        while (pos_ < size_) {
            if (IsSpace(data_[pos_])) {
                ++pos_;
            } else if (data_[pos_] == '#') {
                while (pos_ < size_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
            } else {
                break;
            }
        }
    }

    // A header number; it must end in white space, a comment or the end of the file.
    bool Number(const char* name, uint64_t& value, std::string& error) {
        SkipSpace();
        if (pos_ == size_) return Fail(std::string("the PNM header ends before its ") + name, error);
        if (!IsDigit(data_[pos_])) return Fail(std::string("the PNM header's ") + name + " is not a number", error);
        value = 0;
        while (pos_ < size_ && IsDigit(data_[pos_])) {
            value = value * 10 + Digit(data_[pos_++]);
            if (value > kLargestNumber)
                return Fail(std::string("the PNM header's ") + name + " is out of range (above 4294967295)", error);
        }
        if (pos_ < size_ && !IsSpace(data_[pos_]) && data_[pos_] != '#')
            return Fail(std::string("the PNM header's ") + name + " is not a number", error);
        return true;
    }

    // The one byte of white space after the last header number (a comment there runs to its
    // line end, as netpbm reads it); the raster starts right after it.
    bool EndOfHeader(std::string& error) {
        if (pos_ == size_) return Fail("the PNM data ends early (the header has no end)", error);
        if (data_[pos_] == '#') {
            while (pos_ < size_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
            if (pos_ == size_) return Fail("the PNM data ends early (the header has no end)", error);
        }
        ++pos_;
        return true;
    }

    // The next plain sample (sample `index` of `count`): false with `error` set at the end of
    // the file or on a byte that is not one.
    bool PlainSample(uint64_t index, uint64_t count, uint32_t& value, std::string& error) {
        SkipSpace();
        if (pos_ == size_)
            return Fail("the PNM data ends early (" + std::to_string(index) + " of " + std::to_string(count) +
                            " samples)",
                        error);
        if (bitmap_) {
            if (data_[pos_] != '0' && data_[pos_] != '1') return Fail("a PNM bit is not 0 or 1", error);
            value = data_[pos_++] == '1' ? 1 : 0;
            return true;
        }
        if (!IsDigit(data_[pos_])) return Fail("a PNM sample is not a number", error);
        uint64_t v = 0;
        while (pos_ < size_ && IsDigit(data_[pos_])) {
            v = v * 10 + Digit(data_[pos_++]);
            if (v > kLargestNumber) v = kLargestNumber + 1;  // it stays above any maxval
        }
        if (v > maxval_) return Fail(AboveMaxval(v), error);
        value = static_cast<uint32_t>(v);
        return true;
    }

    std::string AboveMaxval(uint64_t v) const {
        const std::string shown = v > kLargestNumber ? "above 4294967295" : std::to_string(v);
        return "a PNM sample (" + shown + ") is above the maxval (" + std::to_string(maxval_) + ")";
    }

    bool Bits(uint32_t w, uint32_t h, RgbPicture& picture, std::string& error) {
        const size_t rowBytes = (size_t{w} + 7) / 8;
        for (size_t y = 0; y < h; ++y) {
            uint8_t* out = &picture.rgb[y * w * 3];
            for (size_t x = 0; x < w; ++x, out += 3) {
                uint32_t bit = 0;
                if (plain_) {
                    if (!PlainSample(y * w + x, uint64_t{w} * h, bit, error)) return false;
                } else {
                    bit = (data_[pos_ + y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
                }
                out[0] = out[1] = out[2] = bit ? 0 : 255;
            }
        }
        return true;
    }

    bool Samples(uint32_t w, uint32_t h, RgbPicture& picture, std::string& error) {
        // The rows are allocated: the count fits in a size_t.
        const size_t count = size_t{w} * h * channels_;
        const bool wide = maxval_ > 255;
        const uint8_t* raw = data_ + pos_;
        for (size_t i = 0; i < count; ++i) {
            uint32_t v = 0;
            if (plain_) {
                if (!PlainSample(i, count, v, error)) return false;
            } else {
                v = wide ? uint32_t{raw[2 * i]} << 8 | raw[2 * i + 1] : raw[i];
                if (v > maxval_) return Fail(AboveMaxval(v), error);
            }
            const uint8_t s = scale_[v];
            if (channels_ == 1) {
                picture.rgb[i * 3] = picture.rgb[i * 3 + 1] = picture.rgb[i * 3 + 2] = s;
            } else {
                picture.rgb[i] = s;
            }
        }
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool bitmap_ = false, plain_ = false;
    uint32_t channels_ = 1;
    uint32_t maxval_ = 1;
    std::vector<uint8_t> scale_;
};

}  // namespace

bool ReadNetpbm(const Request& in, RgbPicture& picture, std::string& error) {
    return Netpbm(in).Read(in, picture, error);
}

}  // namespace host::readers
