/*
 * Escapes byte strings for two kinds of output: lines for people, through Printable, and JSON
 * strings, through JsonName and JsonPath. Both JSON functions share the ASCII and Latin-1 helpers
 * and differ in bytes from 0x80: JsonName escapes each one, while JsonPath first asks Utf8Length
 * whether a valid sequence starts there. IsUtf8 walks a text with the same Utf8Length, so the two
 * agree on what is valid.
 */
#include "TextOutput.h"

#include <cstdint>
#include <cstdio>

namespace cli {
namespace {

void AppendOctal(std::string& out, unsigned char c) {
    char buf[8];
    // Always three digits, so a digit that follows in the text cannot be read as part of the
    // escape: ESC becomes \033.
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    out += buf;
}

// The length of the valid UTF-8 sequence at `at` (shortest form, no surrogates, at most
// U+10FFFF), or 0.
size_t Utf8Length(const std::string& s, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(at);
    size_t n = 0;
    uint32_t lowest = 0;
    // 80 to BF are continuation bytes, C0 and C1 could only begin overlong forms, and F5 upwards
    // would pass U+10FFFF; none of them starts a sequence.
    if (c >= 0xC2 && c <= 0xDF) n = 2, lowest = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, lowest = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, lowest = 0x10000;
    else return 0;
    if (at + n > s.size()) return 0;
    // Keeps the payload bits of the lead byte: the mask is 0x1F for n = 2, 0x0F for 3 and 0x07 for
    // 4.
    uint32_t code = c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 is overlong, ED A0 80 is the surrogate
    // D800, and F4 90 80 80 is 110000.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

void AppendJsonAscii(std::string& out, unsigned char c) {
    if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
    } else {
        out += static_cast<char>(c);
    }
}

void AppendLatin1(std::string& out, unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    out += buf;
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A C1 control in UTF-8: C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            AppendOctal(out, c);
            // The ++i consumes the second byte here, so the loop does not see it again.
            AppendOctal(out, static_cast<unsigned char>(text[++i]));
            continue;
        }
        if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\v': out += "\\v"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: AppendOctal(out, c); break;
        }
    }
    return out;
}

// Only 1 takes the singular; 0 takes `many`.
std::string Counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        } else if (const size_t n = Utf8Length(text, i); n > 0) {
            i += n;
        } else {
            return false;
        }
    }
    return true;
}

std::string JsonName(const std::string& name) {
    std::string out = "\"";
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) AppendLatin1(out, c);
        else AppendJsonAscii(out, c);
    }
    return out + "\"";
}

std::string JsonPath(const std::string& path) {
    std::string out = "\"";
    for (size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c < 0x80) {
            AppendJsonAscii(out, c);
            ++i;
        } else if (const size_t n = Utf8Length(path, i); n > 0) {
            out.append(path, i, n);
            i += n;
        } else {
            // Only this one byte is consumed, so a valid sequence right after a stray byte is
            // still recognised.
            AppendLatin1(out, c);
            ++i;
        }
    }
    return out + "\"";
}

}  // namespace cli
