// The vertex declarations of the Direct3D 9 back end: one per vertex type of
// the 2-D and 3-D draws, two for draws with user shaders and 54 for the
// vertex layouts of models.
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"

namespace VoDov {

using namespace Platform;

// An entry is null until it is created, after release, or when the device refused it, so users of
// these tables have to check.
IDirect3DVertexDeclaration9* VertexDeclarationTable[D3D9VertexTypeCount] = {};
IDirect3DVertexDeclaration9* UserVertexDeclarationTable[D3D9UserDeclarationCount] = {};
IDirect3DVertexDeclaration9* ModelVertexDeclarationTable[D3D9ModelDeclarationCount] = {};

namespace {

// Appends elements one after another on stream 0.
struct ElementWriter {
    // The caller's array, which needs room for one element more than are added, for the end
    // marker.
    D3DVERTEXELEMENT9* Out;
    int Count = 0;
    WORD Offset = 0;
    void Add(uint8_t usage, uint8_t index, uint8_t type) {
        // Indexed by the D3DDECLTYPE value, so only the first six types, FLOAT1 to UBYTE4, may be
        // passed. A Float4 at offset 0 moves the next element to 16, and a colour there moves the
        // one after to 20.
        static const WORD sizes[] = {4, 8, 12, 16, 4, 4};
        Out[Count++] = {0, Offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        Offset = WORD(Offset + sizes[type]);
    }
    // The end marker is written but not counted.
    int End() {
        Out[Count] = D3DDECL_END;
        return Count;
    }
};

constexpr uint8_t Float2 = D3DDECLTYPE_FLOAT2, Float3 = D3DDECLTYPE_FLOAT3, Float4 = D3DDECLTYPE_FLOAT4,
                  Colour = D3DDECLTYPE_D3DCOLOR, UByte4 = D3DDECLTYPE_UBYTE4;

// Clears each entry after its release, so a second call finds nothing left to release.
template <size_t N>
void ReleaseAll(IDirect3DVertexDeclaration9* (&table)[N]) {
    for (IDirect3DVertexDeclaration9*& d : table) {
        if (d != nullptr) d->Release();
        d = nullptr;
    }
}

}  // namespace

// The index packs three choices, 2 x 3 x 9 = 54. Index 40 gives format 40 / 27 = 1, skinning 40 /
// 9 % 3 = 1 and 40 % 9 = 4 texture coordinates: 12 elements with tangent, binormal and one set of
// blend indices and weights.
int BuildModelVertexElements(int index, D3DVERTEXELEMENT9* elements) {
    // An index outside the table names no entry: nothing is written.
    if (index < 0 || index >= D3D9ModelDeclarationCount) return -1;
    const int format = index / 27, skinning = index / 9 % 3, texcoords = index % 9;
    ElementWriter w{elements};
    // The order of the Add calls sets the byte offsets, so it has to match the order of the fields
    // in the vertex data; moving one call shifts all the elements after it.
    w.Add(D3DDECLUSAGE_POSITION, 0, Float3);
    if (skinning == 1) {
        w.Add(D3DDECLUSAGE_BLENDINDICES, 0, UByte4);
        w.Add(D3DDECLUSAGE_BLENDWEIGHT, 0, Float4);
    } else if (skinning == 2) {
        // The second index and weight sets double the bones a vertex can use from four to eight.
        w.Add(D3DDECLUSAGE_BLENDINDICES, 0, UByte4);
        w.Add(D3DDECLUSAGE_BLENDINDICES, 1, UByte4);
        w.Add(D3DDECLUSAGE_BLENDWEIGHT, 0, Float4);
        w.Add(D3DDECLUSAGE_BLENDWEIGHT, 1, Float4);
    }
    if (format == 1) {
        w.Add(D3DDECLUSAGE_TANGENT, 0, Float3);
        w.Add(D3DDECLUSAGE_BINORMAL, 0, Float3);
    }
    w.Add(D3DDECLUSAGE_NORMAL, 0, Float3);
    w.Add(D3DDECLUSAGE_COLOR, 0, Colour);
    w.Add(D3DDECLUSAGE_COLOR, 1, Colour);
    for (int t = 0; t < texcoords; ++t) w.Add(D3DDECLUSAGE_TEXCOORD, uint8_t(t), Float4);
    return w.End();
}

// The sizes of types 1, 2, 3, 5 and 6 have to agree with the strides of the batch rows: type 3
// adds up to 16 + 4 + 4 + 8 + 8 = 40 bytes. An unknown type writes only the end marker and returns
// 0, unlike the model builder's -1.
int BuildVertexTypeElements(int type, D3DVERTEXELEMENT9* elements) {
    ElementWriter w{elements};
    switch (type) {
    case 0:
    case 2:
        w.Add(D3DDECLUSAGE_POSITION, 0, Float4);
        w.Add(D3DDECLUSAGE_COLOR, 0, Colour);
        w.Add(D3DDECLUSAGE_TEXCOORD, 0, Float2);
        break;
    case 1:
        w.Add(D3DDECLUSAGE_POSITION, 0, Float4);
        w.Add(D3DDECLUSAGE_COLOR, 0, Colour);
        break;
    case 3:
    case 4:
        w.Add(D3DDECLUSAGE_POSITION, 0, Float4);
        w.Add(D3DDECLUSAGE_COLOR, 0, Colour);
        w.Add(D3DDECLUSAGE_COLOR, 1, Colour);
        w.Add(D3DDECLUSAGE_TEXCOORD, 0, Float2);
        w.Add(D3DDECLUSAGE_TEXCOORD, 1, Float2);
        break;
    case 5:
        w.Add(D3DDECLUSAGE_POSITION, 0, Float3);
        w.Add(D3DDECLUSAGE_COLOR, 0, Colour);
        break;
    case 6:
        w.Add(D3DDECLUSAGE_POSITION, 0, Float3);
        w.Add(D3DDECLUSAGE_COLOR, 0, Colour);
        w.Add(D3DDECLUSAGE_TEXCOORD, 0, Float2);
        break;
    case 7:
        w.Add(D3DDECLUSAGE_POSITION, 0, Float3);
        w.Add(D3DDECLUSAGE_NORMAL, 0, Float3);
        w.Add(D3DDECLUSAGE_COLOR, 0, Colour);
        w.Add(D3DDECLUSAGE_COLOR, 1, Colour);
        w.Add(D3DDECLUSAGE_TEXCOORD, 0, Float2);
        w.Add(D3DDECLUSAGE_TEXCOORD, 1, Float2);
        break;
    case 8:
        w.Add(D3DDECLUSAGE_POSITION, 0, Float3);
        // A second position needs its own usage index, as a declaration may not hold the same
        // usage and index twice.
        w.Add(D3DDECLUSAGE_POSITION, 1, Float4);
        w.Add(D3DDECLUSAGE_NORMAL, 0, Float3);
        w.Add(D3DDECLUSAGE_TANGENT, 0, Float3);
        w.Add(D3DDECLUSAGE_BINORMAL, 0, Float3);
        w.Add(D3DDECLUSAGE_COLOR, 0, Colour);
        w.Add(D3DDECLUSAGE_COLOR, 1, Colour);
        w.Add(D3DDECLUSAGE_TEXCOORD, 0, Float2);
        w.Add(D3DDECLUSAGE_TEXCOORD, 1, Float2);
        break;
    case 9:
        w.Add(D3DDECLUSAGE_POSITION, 0, Float4);
        w.Add(D3DDECLUSAGE_COLOR, 0, Colour);
        for (uint8_t t = 0; t < 8; ++t) w.Add(D3DDECLUSAGE_TEXCOORD, t, Float2);
        break;
    default: break;
    }
    return w.End();
}

// Releases the old declarations first, so it can be called again without leaking them. A missing
// device is not an error: the tables stay empty and the result is 0.
int G_D3D9_CreateVertexDeclarations() {
    G_D3D9_ReleaseVertexDeclarations();
    if (D3D9.Device == nullptr) return 0;
    // The largest layout is model entry 53, with 1 + 4 + 2 + 1 + 2 + 8 = 18 elements and the end
    // marker, so 24 is enough. Further elements in a layout have to stay within this.
    D3DVERTEXELEMENT9 elements[24];
    // A declaration the device refuses stays empty.
    for (int i = 0; i < D3D9ModelDeclarationCount; ++i) {
        BuildModelVertexElements(i, elements);
        D3D9_CreateVertexDeclaration(elements, &ModelVertexDeclarationTable[i]);
    }
    for (int t = 0; t < D3D9VertexTypeCount; ++t) {
        BuildVertexTypeElements(t, elements);
        D3D9_CreateVertexDeclaration(elements, &VertexDeclarationTable[t]);
    }
    for (int u = 0; u < D3D9UserDeclarationCount; ++u) {
        // The two user declarations repeat the layouts of types 7 and 8 as separate objects, each
        // with its own reference to release.
        BuildVertexTypeElements(u == 0 ? 7 : 8, elements);
        D3D9_CreateVertexDeclaration(elements, &UserVertexDeclarationTable[u]);
    }
    return 0;
}

int G_D3D9_ReleaseVertexDeclarations() {
    if (D3D9.Device != nullptr) {
        // The device keeps a reference to what is bound, so the declaration is unbound first;
        // otherwise it would outlive the release below. Without a device only the tables are
        // released.
        D3D9_SetVertexShader(nullptr);
        D3D9_SetVertexDeclaration(nullptr);
        D3D9_SetPixelShader(nullptr);
    }
    ReleaseAll(ModelVertexDeclarationTable);
    ReleaseAll(VertexDeclarationTable);
    ReleaseAll(UserVertexDeclarationTable);
    return 0;
}

}  // namespace VoDov
