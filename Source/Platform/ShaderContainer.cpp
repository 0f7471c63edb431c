/*
 * Converts between the bytes of a shader container and a ShaderContainer. Parsing walks the input
 * once, front to back, through a bounds-checked cursor, fills a local container and moves it to
 * the caller only after the last check, so refused input leaves the caller's object untouched.
 * Writing emits the same fields in the same order but checks nothing, so the limits are enforced
 * on the parsing side. A change to the layout has to be made in both directions.
 */
#include "Source/Platform/ShaderContainer.h"

#include <cstring>

namespace Platform {

namespace {

// A cursor over bytes it does not own. The pointer and the remaining count move together, and a
// failed Take moves neither.
struct Reader {
    const uint8_t* at;
    size_t left;
    bool Take(void* out, size_t n) {
        if (n > left) return false;
        if (n != 0) std::memcpy(out, at, n);
        at += n;
        left -= n;
        return true;
    }
    bool U8(uint8_t* v) { return Take(v, 1); }
    // Built by shifts, so the result does not depend on the host's byte order: 0x34 0x12 gives
    // 0x1234.
    bool U16(uint16_t* v) {
        uint8_t b[2];
        if (!Take(b, 2)) return false;
        *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint32_t* v) {
        uint8_t b[4];
        if (!Take(b, 4)) return false;
        *v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
             (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
};

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

bool ParseShaderContainer(const void* bytes, size_t size, ShaderContainer* out) {
    if (bytes == nullptr || out == nullptr) return false;
    Reader r{static_cast<const uint8_t*>(bytes), size};
    char magic[4];
    uint16_t version = 0;
    uint8_t stage = 0;
    ShaderContainer c;
    if (!r.Take(magic, 4) || std::memcmp(magic, "VOSH", 4) != 0) return false;
    if (!r.U16(&version) || version != ShaderContainerVersion) return false;
    if (!r.U8(&stage) || stage > static_cast<uint8_t>(ShaderStage::Geometry)) return false;
    c.Stage = static_cast<ShaderStage>(stage);
    if (!r.U8(&c.Flavour)) return false;
    uint16_t count = 0;
    if (!r.U16(&count)) return false;
    // Each attribute takes at least four bytes: checked before reserving.
    if (count > r.left / 4) return false;
    c.Attributes.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t length = 0;
        // The name is read straight from the cursor instead of through Take, so its length must be
        // checked against the bytes left here, before the pointer is moved by hand.
        if (!r.U8(&length) || length == 0 || length > ShaderSemanticMaxLength || length > r.left) return false;
        ShaderAttribute a;
        a.Semantic.assign(reinterpret_cast<const char*>(r.at), length);
        r.at += length;
        r.left -= length;
        for (char ch : a.Semantic)
            if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'))
                return false;
        if (!r.U8(&a.SemanticIndex) || !r.U8(&a.Location) || a.Location >= ShaderMaxUnits) return false;
        c.Attributes.push_back(std::move(a));
    }
    // A sampler takes exactly three bytes, which bounds the reservation: with 10 bytes left, a
    // count of 4 is refused.
    if (!r.U16(&count) || count > r.left / 3) return false;
    c.Samplers.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        ShaderSampler s{};
        if (!r.U8(&s.Unit) || !r.U8(&s.TextureSlot) || !r.U8(&s.SamplerSlot)) return false;
        if (s.Unit >= ShaderMaxUnits || s.TextureSlot >= 128 || s.SamplerSlot >= 16) return false;
        c.Samplers.push_back(s);
    }
    uint32_t textLength = 0;
    // Equality refuses both a cut-off text and extra bytes after it.
    if (!r.U32(&textLength) || textLength == 0 || textLength != r.left) return false;
    // A zero byte would end the text early for a reader that takes it as a C string.
    if (std::memchr(r.at, 0, textLength) != nullptr) return false;
    c.Text.assign(reinterpret_cast<const char*>(r.at), textLength);
    *out = std::move(c);
    return true;
}

// Name lengths and counts are narrowed to u8 and u16, so the caller must keep them within those
// fields, and within the parser's tighter limits if the result is to be read back.
std::vector<uint8_t> WriteShaderContainer(const ShaderContainer& c) {
    std::vector<uint8_t> out = {'V', 'O', 'S', 'H'};
    PutU16(out, ShaderContainerVersion);
    out.push_back(static_cast<uint8_t>(c.Stage));
    out.push_back(c.Flavour);
    PutU16(out, static_cast<uint16_t>(c.Attributes.size()));
    for (const ShaderAttribute& a : c.Attributes) {
        out.push_back(static_cast<uint8_t>(a.Semantic.size()));
        out.insert(out.end(), a.Semantic.begin(), a.Semantic.end());
        out.push_back(a.SemanticIndex);
        out.push_back(a.Location);
    }
    PutU16(out, static_cast<uint16_t>(c.Samplers.size()));
    for (const ShaderSampler& s : c.Samplers) {
        out.push_back(s.Unit);
        out.push_back(s.TextureSlot);
        out.push_back(s.SamplerSlot);
    }
    uint32_t n = static_cast<uint32_t>(c.Text.size());
    // Low byte first, as Reader::U32 expects: a length of 258 is written as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), c.Text.begin(), c.Text.end());
    return out;
}

}  // namespace Platform
