// Writes the CMP pictures of GmpFixture.h into the current folder, for mscompress to pack.
#include <cstdio>

#include "GmpFixture.h"

namespace {

bool Write(const char* name, const writers::Bytes& bytes) {
    FILE* f = std::fopen(name, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main() {
    const bool ok = Write(gmpfixture::kCmp8, writers::WriteCmp(gmpfixture::Picture8())) &&
                    Write(gmpfixture::kCmp24, writers::WriteCmp(gmpfixture::Picture24()));
    if (!ok) std::fprintf(stderr, "cannot write the CMP fixtures\n");
    return ok ? 0 : 1;
}
