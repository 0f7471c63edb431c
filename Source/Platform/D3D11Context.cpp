/*
 * Carries out Direct3D 11 context calls with OpenGL. The Set methods only record pointers and
 * values, some also raising a dirty bit; GL hears of them at the next draw. A draw first calls
 * BindStreams, which copies freshly mapped vertex data into a shared stream and picks each slot's
 * buffer name and offset, then Apply, which sends what differs from shadows of the state last
 * sent. Clears and resolves change GL state directly, so they mark those groups dirty and their
 * shadows invalid. Map hands out a CPU copy, which Unmap uploads or leaves for later draws to
 * stream.
 */
#include "Source/Platform/D3D11Objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform {

namespace {

// Counts a state call and makes it, as one parenthesised expression, so it can stand alone after
// an if without braces. A call skipped by the shadow checks is not counted.
#define STATE_CALL(call) (++callCounts.StateCalls, (call))

GLenum BlendFactor(D3D11_BLEND b) {
    switch (b) {
    case D3D11_BLEND_ZERO: return GL_ZERO;
    case D3D11_BLEND_ONE: return GL_ONE;
    case D3D11_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR: return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    default:
        // 14 and 15: the blend factor and its inverse.
        return static_cast<UINT>(b) == 14 ? GL_CONSTANT_COLOR : static_cast<UINT>(b) == 15 ? GL_ONE_MINUS_CONSTANT_COLOR
                                                                                        : GL_ONE;
    }
}
GLenum BlendOp(D3D11_BLEND_OP op) {
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN: return GL_MIN;
    case D3D11_BLEND_OP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}
// D3D11_STENCIL_OP 1-8: keep, zero, replace, increase clamped, decrease
// clamped, invert, increase wrapped, decrease wrapped.
GLenum StencilOp(UINT op) {
    // Direct3D numbers these from 1, so entry 0 only pads the table and counts as keep, as does a
    // value above 8.
    static const GLenum table[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op <= 8 ? table[op] : GL_KEEP;
}
GLenum CompareFunc(D3D11_COMPARISON_FUNC f) {
    // Entry 0 is padding here too, since the Direct3D values run from 1 (never) to 8 (always).
    static const GLenum table[] = {GL_NEVER,   GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f <= 8 ? table[f] : GL_ALWAYS;
}

// Turns an interface pointer into the class behind it; null stays null. The cast is not checked at
// run time, so the object must really be of class T.
template <class T, class I>
T* Impl(I* object) {
    return static_cast<T*>(object);
}

// Empties each slot that holds the object. Addresses are compared as those of the implementation
// object, so the caller must pass that address and not one of a base interface, which may differ.
template <class T>
void ForgetIn(T** slots, size_t count, const void* object) {
    for (size_t i = 0; i < count; ++i)
        if (static_cast<const void*>(slots[i]) == object) slots[i] = nullptr;
}

// Goes down in two steps, resource to buffer to implementation, and only after GetType confirms
// the kind. Null or another kind of resource gives null, which callers use to choose between the
// buffer path and the texture path.
BufferImpl* AsBuffer(ID3D11Resource* r) {
    return r != nullptr && r->GetType() == D3D11_RESOURCE_DIMENSION_BUFFER
               ? static_cast<BufferImpl*>(static_cast<ID3D11Buffer*>(r))
               : nullptr;
}
Texture2DImpl* AsTexture(ID3D11Resource* r) {
    return r != nullptr && r->GetType() == D3D11_RESOURCE_DIMENSION_TEXTURE2D
               ? static_cast<Texture2DImpl*>(static_cast<ID3D11Texture2D*>(r))
               : nullptr;
}

// A format with stencil must be attached to both points at once. ClearDepthStencilView also uses
// the answer to tell whether there is a stencil part to clear.
GLenum DepthAttachment(const GlFormat* f) {
    return f->Internal == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

}  // namespace

// The vertex array and the program pipeline are made once and stay bound; later calls change their
// contents instead of binding others. A stream that fails to open is closed again, and Unmap then
// decides by stream_.Name() whether buffers can be streamed.
D3D11ContextImpl::D3D11ContextImpl(D3D11DeviceImpl* device) : device_(device) {
    const GlFunctions& gl = device->gl();
    gl.CreateVertexArrays(1, &vao_);
    gl.CreateProgramPipelines(1, &pipeline_);
    gl.BindVertexArray(vao_);
    gl.BindProgramPipeline(pipeline_);
    ForgetBindings();
    if (!stream_.Open(gl)) stream_.Close(gl);
}
// Uses the device's GL functions, so the device must still be alive and its GL context current.
// The two objects are unbound before they are deleted.
D3D11ContextImpl::~D3D11ContextImpl() {
    const GlFunctions& gl = device_->gl();
    stream_.Close(gl);
    gl.BindVertexArray(0);
    gl.BindProgramPipeline(0);
    gl.DeleteVertexArrays(1, &vao_);
    gl.DeleteProgramPipelines(1, &pipeline_);
}
// The context has no count of its own: a reference to it is a reference to the device, and both
// live as long as that shared count lasts.
DWORD D3D11ContextImpl::AddRef() { return device_->AddRef(); }
DWORD D3D11ContextImpl::Release() { return device_->Release(); }

// Drops an object that is going away from each place that may point to it. The slots hold plain
// pointers without a reference, so skipping this would leave a later draw reading freed memory.
void D3D11ContextImpl::Forget(const void* object) {
    ForgetIn(targets_, 8, object);
    if (depth_ == object) depth_ = nullptr, dirty_ |= DirtyTargets;
    // Shaders, layout, buffers, samplers and views need no dirty bit, because Apply looks at them
    // afresh at each draw.
    if (vertexShader_ == object) vertexShader_ = nullptr;
    if (pixelShader_ == object) pixelShader_ = nullptr;
    if (geometryShader_ == object) geometryShader_ = nullptr;
    if (layout_ == object) layout_ = nullptr;
    ForgetIn(vertexBuffers_, Slots, object);
    if (indexBuffer_ == object) indexBuffer_ = nullptr;
    ForgetIn(vertexConstants_, 14, object);
    ForgetIn(pixelConstants_, 14, object);
    ForgetIn(samplers_, Slots, object);
    ForgetIn(views_, TextureSlots, object);
    if (blend_ == object) blend_ = nullptr, dirty_ |= DirtyBlend;
    if (raster_ == object) raster_ = nullptr, dirty_ |= DirtyRaster;
    if (depthState_ == object) depthState_ = nullptr, dirty_ |= DirtyDepth;
    // Set whatever the object was, so that the next Apply asks the device for a framebuffer again.
    dirty_ |= DirtyTargets;
    // A program name may be reused after its shader goes; so may the names
    // behind any binding.
    stageVertex_ = stagePixel_ = stageGeometry_ = ~0u;
    // Without this, a new object given the old name would look already bound and its binding would
    // be skipped.
    ForgetBindings();
}

// Marks the binding shadows as unknown so that the next draw sends them again. The mark cannot be
// 0 or null, because those are real states: nothing bound, or no layout.
void D3D11ContextImpl::ForgetBindings() {
    std::fill(std::begin(boundUniforms_), std::end(boundUniforms_), ~0u);
    std::fill(std::begin(boundTextures_), std::end(boundTextures_), ~0u);
    std::fill(std::begin(boundSamplers_), std::end(boundSamplers_), ~0u);
    // An address that matches neither null nor a real layout. It makes sameFormats false in Apply,
    // which resends the attribute formats and also the buffer of each slot the layout uses.
    inputShadow_.Layout = reinterpret_cast<const InputLayoutImpl*>(~uintptr_t(0));
    elementBuffer_ = ~0u;
}

// Empties the slots without releasing anything, since they never took a reference.
void D3D11ContextImpl::ClearState() {
    std::fill(std::begin(targets_), std::end(targets_), nullptr);
    depth_ = nullptr;
    vertexShader_ = nullptr;
    pixelShader_ = nullptr;
    geometryShader_ = nullptr;
    layout_ = nullptr;
    std::fill(std::begin(vertexBuffers_), std::end(vertexBuffers_), nullptr);
    indexBuffer_ = nullptr;
    std::fill(std::begin(vertexConstants_), std::end(vertexConstants_), nullptr);
    std::fill(std::begin(pixelConstants_), std::end(pixelConstants_), nullptr);
    std::fill(std::begin(samplers_), std::end(samplers_), nullptr);
    std::fill(std::begin(views_), std::end(views_), nullptr);
    blend_ = nullptr;
    raster_ = nullptr;
    depthState_ = nullptr;
    Invalidate();
}

// ---- Bindings.
void D3D11ContextImpl::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
    NoteD3D11Method("VSSetShader");
    vertexShader_ = Impl<VertexShaderImpl>(shader);
}
void D3D11ContextImpl::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
    NoteD3D11Method("PSSetShader");
    pixelShader_ = Impl<PixelShaderImpl>(shader);
}
void D3D11ContextImpl::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) {
    NoteD3D11Method("GSSetShader");
    geometryShader_ = Impl<GeometryShaderImpl>(shader);
}
// Any format is stored here. DrawIndexed checks it and draws nothing unless it is 16-bit or 32-bit
// unsigned.
void D3D11ContextImpl::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    NoteD3D11Method("IASetIndexBuffer");
    indexBuffer_ = Impl<BufferImpl>(buffer);
    indexFormat_ = format;
    indexOffset_ = offset;
}
void D3D11ContextImpl::IASetInputLayout(ID3D11InputLayout* layout) {
    NoteD3D11Method("IASetInputLayout");
    layout_ = Impl<InputLayoutImpl>(layout);
}
void D3D11ContextImpl::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                          const UINT* offsets) {
    NoteD3D11Method("IASetVertexBuffers");
    // Slots past the end are dropped and the ones before them are still set. A null array clears
    // its part of the range: no buffer, stride 0 or offset 0.
    for (UINT i = 0; i < count && start + i < Slots; ++i) {
        vertexBuffers_[start + i] = buffers != nullptr ? Impl<BufferImpl>(buffers[i]) : nullptr;
        strides_[start + i] = strides != nullptr ? strides[i] : 0;
        offsets_[start + i] = offsets != nullptr ? offsets[i] : 0;
    }
}
void D3D11ContextImpl::OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT) {
    NoteD3D11Method("OMSetBlendState");
    blend_ = Impl<BlendStateImpl>(state);
    // A null factor stands for 1 in all four channels.
    for (int i = 0; i < 4; ++i) blendFactor_[i] = factor != nullptr ? factor[i] : 1.0f;
    dirty_ |= DirtyBlend;
}
void D3D11ContextImpl::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
    NoteD3D11Method("OMSetDepthStencilState");
    depthState_ = Impl<DepthStencilStateImpl>(state);
    // The reference is kept apart from the state object, so the same state with another reference
    // still counts as a change when Apply compares.
    stencilRef_ = stencilRef;
    dirty_ |= DirtyDepth;
}
void D3D11ContextImpl::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                          ID3D11DepthStencilView* depth) {
    NoteD3D11Method("OMSetRenderTargets");
    // Sets all eight slots, not just the first count: with count 1, slots 1 to 7 are emptied, so a
    // target from an earlier pass cannot stay attached.
    for (UINT i = 0; i < 8; ++i) targets_[i] = i < count && views != nullptr ? Impl<RenderTargetViewImpl>(views[i]) : nullptr;
    depth_ = Impl<DepthStencilViewImpl>(depth);
    dirty_ |= DirtyTargets;
}
void D3D11ContextImpl::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    NoteD3D11Method("PSSetConstantBuffers");
    // Unlike render targets, slots outside start to start + count keep what they had.
    for (UINT i = 0; i < count && start + i < 14; ++i)
        pixelConstants_[start + i] = buffers != nullptr ? Impl<BufferImpl>(buffers[i]) : nullptr;
}
void D3D11ContextImpl::VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    NoteD3D11Method("VSSetConstantBuffers");
    for (UINT i = 0; i < count && start + i < 14; ++i)
        vertexConstants_[start + i] = buffers != nullptr ? Impl<BufferImpl>(buffers[i]) : nullptr;
}
void D3D11ContextImpl::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    NoteD3D11Method("PSSetSamplers");
    for (UINT i = 0; i < count && start + i < Slots; ++i)
        samplers_[start + i] = samplers != nullptr ? Impl<SamplerStateImpl>(samplers[i]) : nullptr;
}
void D3D11ContextImpl::PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    NoteD3D11Method("PSSetShaderResources");
    for (UINT i = 0; i < count && start + i < TextureSlots; ++i)
        views_[start + i] = views != nullptr ? Impl<ShaderResourceViewImpl>(views[i]) : nullptr;
}
void D3D11ContextImpl::RSSetState(ID3D11RasterizerState* state) {
    NoteD3D11Method("RSSetState");
    raster_ = Impl<RasterizerStateImpl>(state);
    dirty_ |= DirtyRaster;
}
void D3D11ContextImpl::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    NoteD3D11Method("RSSetViewports");
    if (count == 0 || viewports == nullptr) return;
    // Every viewport is taken, whatever its fields: the one in use is always
    // the last one set, held where GL cannot take it (see Apply), so that a
    // caller that puts back the viewport it keeps after a copy of its own
    // gets the same place as before the copy.
    viewport_ = viewports[0];
    dirty_ |= DirtyViewport;
}
void D3D11ContextImpl::RSSetScissorRects(UINT count, const D3D11_RECT* rects) {
    NoteD3D11Method("RSSetScissorRects");
    if (count == 0 || rects == nullptr) return;
    // Only the first rectangle is used. It shares the raster bit because the scissor test and its
    // rectangle are sent with the raster state.
    scissor_ = rects[0];
    dirty_ |= DirtyRaster;
}

// ---- Drawing.
bool D3D11ContextImpl::Apply() {
    const GlFunctions& gl = device_->gl();
    if ((dirty_ & DirtyTargets) != 0) {
        GLuint colours[8] = {};
        UINT levels[8] = {};
        UINT count = 0;
        for (UINT i = 0; i < 8; ++i) {
            if (targets_[i] == nullptr) continue;
            colours[i] = targets_[i]->texture_;
            levels[i] = targets_[i]->level_;
            // The last used slot plus one, so gaps keep their place: targets in slots 0 and 2 give
            // count 3, with name 0 in the middle.
            count = i + 1;
        }
        GLuint fbo = 0;
        if (count != 0 || depth_ != nullptr)
            fbo = device_->Framebuffer(colours, levels, count, depth_ != nullptr ? depth_->texture_ : 0,
                                       depth_ != nullptr ? depth_->level_ : 0,
                                       depth_ != nullptr ? DepthAttachment(depth_->format_) : 0);
        // The dirty bit stays set on this path, so the next draw tries again.
        if (fbo == 0) return false;  // nothing to draw into
        if (fbo != boundFramebuffer_) STATE_CALL(gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo));
        boundFramebuffer_ = fbo;
        dirty_ &= ~DirtyTargets;
    }
    if ((dirty_ & DirtyViewport) != 0) {
        // Setting the same viewport again costs no GL call: the bit is cleared and the block that
        // sends it is passed over.
        if ((shadowValid_ & DirtyViewport) != 0 && std::memcmp(&viewport_, &viewportShadow_, sizeof viewport_) == 0)
            dirty_ &= ~DirtyViewport;
        viewportShadow_ = viewport_;
        shadowValid_ |= DirtyViewport;
    }
    if ((dirty_ & DirtyViewport) != 0) {
        // Rows count from memory row 0, which is Direct3D's top row.
        // GL takes whole pixels in int: a place or size past that range
        // (an infinity too) is held at its end (GL then holds it within its
        // own bounds), a size below 0, which GL would refuse, is 0: nothing
        // is drawn; a field that is no number counts as 0.
        auto pixels = [](float value, double lowest) {
            if (std::isnan(value)) return GLint{0};
            // Clamped as double because INT32_MAX has no exact float; as a float it would round up
            // to 2147483648 and overflow the int. A width of 800.5 becomes 801, a height of -3
            // becomes 0 and an infinite left edge becomes 2147483647.
            return static_cast<GLint>(std::lround(std::clamp(double(value), lowest, double(INT32_MAX))));
        };
        // Direct3D depth values run from 0 to 1; anything outside is held at the nearer end.
        auto depth = [](float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); };
        STATE_CALL(gl.Viewport(pixels(viewport_.TopLeftX, INT32_MIN), pixels(viewport_.TopLeftY, INT32_MIN),
                               pixels(viewport_.Width, 0), pixels(viewport_.Height, 0)));
        STATE_CALL(gl.DepthRangef(depth(viewport_.MinDepth), depth(viewport_.MaxDepth)));
        dirty_ &= ~DirtyViewport;
    }
    if ((dirty_ & DirtyBlend) != 0) {
        BlendShadow wanted;
        // The shadows are compared byte by byte, so padding must be zeroed as well, or equal
        // states could look different.
        std::memset(&wanted, 0, sizeof wanted);
        if (blend_ != nullptr) wanted.Desc = blend_->desc_;
        std::memcpy(wanted.Factor, blendFactor_, sizeof wanted.Factor);
        // Part of the comparison because with one target only entry 0 is sent; a state sent that
        // way must not pass as already sent for several targets.
        wanted.Single = targets_[1] == nullptr;
        // blendShadowSet_ tells a missing state from a real one whose description is all zero.
        // They look alike in wanted but differ in GL: no state writes all four channels, while a
        // zero mask writes none.
        if ((shadowValid_ & DirtyBlend) != 0 && std::memcmp(&wanted, &blendShadow_, sizeof wanted) == 0 &&
            (blend_ != nullptr) == blendShadowSet_)
            dirty_ &= ~DirtyBlend;
        blendShadow_ = wanted;
        blendShadowSet_ = blend_ != nullptr;
        shadowValid_ |= DirtyBlend;
    }
    if ((dirty_ & DirtyBlend) != 0) {
        // Each target blends by its own entry; without independent blending
        // every target takes the first.
        const bool independent = blend_ != nullptr && blend_->desc_.IndependentBlendEnable;
        bool anyEnabled = false;
        for (GLuint i = 0; i < 8; ++i) {
            // Without a state object b is null, which means blending off and all channels written,
            // as handled below.
            const D3D11_RENDER_TARGET_BLEND_DESC* b =
                blend_ != nullptr ? &blend_->desc_.RenderTarget[independent ? i : 0] : nullptr;
            if (b != nullptr && b->BlendEnable) {
                anyEnabled = true;
                STATE_CALL(gl.Enablei(GL_BLEND, i));
                STATE_CALL(gl.BlendFuncSeparatei(i, BlendFactor(b->SrcBlend), BlendFactor(b->DestBlend),
                                                 BlendFactor(b->SrcBlendAlpha), BlendFactor(b->DestBlendAlpha)));
                STATE_CALL(gl.BlendEquationSeparatei(i, BlendOp(b->BlendOp), BlendOp(b->BlendOpAlpha)));
            } else {
                STATE_CALL(gl.Disablei(GL_BLEND, i));
            }
            // The mask is sent even when blending is off, since the two are independent. Its bits
            // are red 1, green 2, blue 4 and alpha 8, so mask 7 writes colour and leaves alpha
            // alone.
            const UINT mask = b != nullptr ? b->RenderTargetWriteMask : 0xF;
            STATE_CALL(gl.ColorMaski(i, (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0));
            if (!independent && i == 0 && targets_[1] == nullptr) break;  // one target: one entry is enough
        }
        // The constant colour matters only to a target that blends, so it is left out otherwise.
        if (anyEnabled) STATE_CALL(gl.BlendColor(blendFactor_[0], blendFactor_[1], blendFactor_[2], blendFactor_[3]));
        dirty_ &= ~DirtyBlend;
    }
    if ((dirty_ & DirtyRaster) != 0) {
        // What applies when no raster state is set: solid fill, back faces culled, clockwise front
        // faces, depth clipping on and no scissor.
        D3D11_RASTERIZER_DESC r = {D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
        if (raster_ != nullptr) r = raster_->desc_;
        RasterShadow wanted;
        std::memset(&wanted, 0, sizeof wanted);
        wanted.Desc = r;
        // The rectangle joins the comparison only while the scissor test is on, so moving it with
        // the test off causes no GL calls.
        if (r.ScissorEnable) wanted.Scissor = scissor_;
        if ((shadowValid_ & DirtyRaster) != 0 && std::memcmp(&wanted, &rasterShadow_, sizeof wanted) == 0)
            dirty_ &= ~DirtyRaster;
        rasterShadow_ = wanted;
        shadowValid_ |= DirtyRaster;
    }
    if ((dirty_ & DirtyRaster) != 0) {
        D3D11_RASTERIZER_DESC r = rasterShadow_.Desc;
        STATE_CALL(gl.PolygonMode(GL_FRONT_AND_BACK, r.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL));
        if (r.CullMode == D3D11_CULL_NONE) {
            STATE_CALL(gl.Disable(GL_CULL_FACE));
        } else {
            STATE_CALL(gl.Enable(GL_CULL_FACE));
            STATE_CALL(gl.CullFace(r.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK));
        }
        // Rows grow downwards in Direct3D and upwards here: the winding turns.
        STATE_CALL(gl.FrontFace(r.FrontCounterClockwise ? GL_CW : GL_CCW));
        // The two switches have opposite senses: GL clips to the depth range unless depth clamping
        // is enabled.
        if (r.DepthClipEnable) STATE_CALL(gl.Disable(GL_DEPTH_CLAMP)); else STATE_CALL(gl.Enable(GL_DEPTH_CLAMP));
        // A bias counts in the depth format's smallest step, as GL's units do.
        if (r.DepthBias != 0 || r.SlopeScaledDepthBias != 0.0f) {
            // Fill and line offsets are separate switches in GL. Both are set so that the bias
            // also holds when the polygon mode is GL_LINE.
            STATE_CALL(gl.Enable(GL_POLYGON_OFFSET_FILL));
            STATE_CALL(gl.Enable(GL_POLYGON_OFFSET_LINE));
            STATE_CALL(gl.PolygonOffset(r.SlopeScaledDepthBias, static_cast<float>(r.DepthBias)));
        } else {
            STATE_CALL(gl.Disable(GL_POLYGON_OFFSET_FILL));
            STATE_CALL(gl.Disable(GL_POLYGON_OFFSET_LINE));
        }
        if (r.ScissorEnable) {
            STATE_CALL(gl.Enable(GL_SCISSOR_TEST));
            // GL refuses a negative size, so a rectangle whose right is left of its left edge
            // becomes empty: left 100 and right 40 give width 0, and nothing is drawn.
            STATE_CALL(gl.Scissor(scissor_.left, scissor_.top, std::max<LONG>(0, scissor_.right - scissor_.left),
                                  std::max<LONG>(0, scissor_.bottom - scissor_.top)));
        } else {
            STATE_CALL(gl.Disable(GL_SCISSOR_TEST));
        }
        dirty_ &= ~DirtyRaster;
    }
    if ((dirty_ & DirtyDepth) != 0) {
        DepthShadow wanted;
        std::memset(&wanted, 0, sizeof wanted);
        if (depthState_ != nullptr) wanted.Desc = depthState_->desc_;
        wanted.Reference = stencilRef_;
        // Keeps a missing state apart from a description of all zeros: the first tests depth with
        // less and writes it, the second has the depth test off.
        wanted.Default = depthState_ == nullptr;
        if ((shadowValid_ & DirtyDepth) != 0 && std::memcmp(&wanted, &depthShadow_, sizeof wanted) == 0)
            dirty_ &= ~DirtyDepth;
        depthShadow_ = wanted;
        shadowValid_ |= DirtyDepth;
    }
    if ((dirty_ & DirtyDepth) != 0) {
        const D3D11_DEPTH_STENCIL_DESC* d = depthState_ != nullptr ? &depthState_->desc_ : nullptr;
        if (d == nullptr || d->DepthEnable) {
            STATE_CALL(gl.Enable(GL_DEPTH_TEST));
            STATE_CALL(gl.DepthFunc(d != nullptr ? CompareFunc(d->DepthFunc) : GL_LESS));
            STATE_CALL(gl.DepthMask(d == nullptr || d->DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL));
        } else {
            // The depth mask need not be sent here, because GL writes no depth while the depth
            // test is off.
            STATE_CALL(gl.Disable(GL_DEPTH_TEST));
        }
        if (d != nullptr && d->StencilEnable) {
            STATE_CALL(gl.Enable(GL_STENCIL_TEST));
            const D3D11_DEPTH_STENCILOP_DESC* faces[2] = {&d->FrontFace, &d->BackFace};
            const GLenum glFaces[2] = {GL_FRONT, GL_BACK};
            for (int f = 0; f < 2; ++f) {
                const D3D11_DEPTH_STENCILOP_DESC& o = *faces[f];
                // The reference lives in GL's stencil function, one per face, so a new reference
                // means sending both faces again.
                STATE_CALL(gl.StencilFuncSeparate(glFaces[f], CompareFunc(o.StencilFunc), static_cast<GLint>(stencilRef_),
                                                  d->StencilReadMask));
                STATE_CALL(gl.StencilOpSeparate(glFaces[f], StencilOp(o.StencilFailOp), StencilOp(o.StencilDepthFailOp),
                                                StencilOp(o.StencilPassOp)));
                STATE_CALL(gl.StencilMaskSeparate(glFaces[f], d->StencilWriteMask));
            }
        } else {
            STATE_CALL(gl.Disable(GL_STENCIL_TEST));
        }
        dirty_ &= ~DirtyDepth;
    }
    // Programs, each compiled the first time it is drawn with.
    const GLuint vs = vertexShader_ != nullptr ? vertexShader_->Program() : 0;
    const GLuint ps = pixelShader_ != nullptr ? pixelShader_->Program() : 0;
    const GLuint gs = geometryShader_ != nullptr ? geometryShader_->Program() : 0;
    // A draw needs a vertex program. A missing pixel or geometry shader is allowed and clears its
    // stage with program 0, but one that is set and yields no program stops the draw.
    if (vs == 0 || (pixelShader_ != nullptr && ps == 0) || (geometryShader_ != nullptr && gs == 0)) return false;
    if (vs != stageVertex_) STATE_CALL(gl.UseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, vs));
    if (ps != stagePixel_) STATE_CALL(gl.UseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, ps));
    if (gs != stageGeometry_) STATE_CALL(gl.UseProgramStages(pipeline_, GL_GEOMETRY_SHADER_BIT, gs));
    stageVertex_ = vs, stagePixel_ = ps, stageGeometry_ = gs;
    // Vertex inputs: formats sent again only when the layout or a stride
    // changed, a slot's buffer only when it or its offset did (a streamed
    // buffer's offset moves at every draw).
    InputShadow inputs = {};
    inputs.Layout = layout_;
    for (UINT i = 0; i < Slots; ++i) {
        // The names and offsets BindStreams chose for this draw, which for a streamed buffer are
        // those of the stream and not of the buffer itself.
        inputs.Buffers[i] = slotNames_[i];
        inputs.Strides[i] = strides_[i];
        inputs.Offsets[i] = slotOffsets_[i];
    }
    // The strides belong here because the slot check further down compares only name and offset; a
    // changed stride reaches GL because this turns false.
    const bool sameFormats = inputs.Layout == inputShadow_.Layout &&
                             std::memcmp(inputs.Strides, inputShadow_.Strides, sizeof inputs.Strides) == 0;
    UINT enabled = 0, slotsSent = 0;
    if (layout_ != nullptr) {
        for (const VertexAttribute& a : layout_->attributes_) {
            const BufferImpl* buffer = vertexBuffers_[a.Slot];
            // Each slot the layout reads must have a buffer with GL storage; otherwise the whole
            // draw is dropped.
            if (buffer == nullptr || buffer->name_ == 0) return false;
            enabled |= 1u << a.Location;
            if (!sameFormats) {
                if (a.Integer)
                    STATE_CALL(gl.VertexArrayAttribIFormat(vao_, a.Location, a.Size, a.Type, a.Offset));
                else
                    STATE_CALL(gl.VertexArrayAttribFormat(vao_, a.Location, a.Size, a.Type, a.Normalized, a.Offset));
                STATE_CALL(gl.VertexArrayAttribBinding(vao_, a.Location, a.Slot));
                STATE_CALL(gl.VertexArrayBindingDivisor(vao_, a.Slot, a.StepRate));
            }
            // Several attributes often share a slot, for instance position and colour in one
            // interleaved vertex. The bit makes sure the slot's buffer is looked at once per draw.
            const UINT slotBit = 1u << a.Slot;
            if ((slotsSent & slotBit) != 0) continue;
            slotsSent |= slotBit;
            if (sameFormats && inputs.Buffers[a.Slot] == inputShadow_.Buffers[a.Slot] &&
                inputs.Offsets[a.Slot] == inputShadow_.Offsets[a.Slot])
                continue;
            STATE_CALL(gl.VertexArrayVertexBuffer(vao_, a.Slot, inputs.Buffers[a.Slot], inputs.Offsets[a.Slot],
                                                  static_cast<GLsizei>(strides_[a.Slot])));
        }
    }
    // Touches only locations whose state changes. If 0, 1 and 2 were on and the new layout uses 0
    // and 2, only location 1 is switched off. Without a layout all that were on go off.
    for (UINT location = 0; location < 16; ++location) {
        const UINT bit = 1u << location;
        if ((enabled & bit) != 0 && (enabledAttributes_ & bit) == 0) STATE_CALL(gl.EnableVertexArrayAttrib(vao_, location));
        if ((enabled & bit) == 0 && (enabledAttributes_ & bit) != 0) STATE_CALL(gl.DisableVertexArrayAttrib(vao_, location));
    }
    enabledAttributes_ = enabled;
    inputShadow_ = inputs;
    // Constant-buffer slot n is binding n for the vertex stage and 14 + n for the pixel stage.
    for (UINT i = 0; i < 28; ++i) {
        const BufferImpl* b = i < 14 ? vertexConstants_[i] : pixelConstants_[i - 14];
        // An empty slot is passed over, so GL keeps the earlier binding there. Buffers made for
        // constants can be bound by their own name, because Unmap streams only those whose bind
        // flags are limited to vertex and index use.
        if (b == nullptr || boundUniforms_[i] == b->name_) continue;
        STATE_CALL(gl.BindBufferBase(GL_UNIFORM_BUFFER, i, b->name_));
        boundUniforms_[i] = b->name_;
    }
    if (pixelShader_ != nullptr) {
        // Walks the pairs the pixel shader names, each joining a texture slot and a sampler slot
        // in one GL unit. An empty texture slot unbinds the unit, and sampler 0 makes GL use the
        // texture's own sampling settings.
        for (const ShaderSampler& s : pixelShader_->container_.Samplers) {
            const ShaderResourceViewImpl* view = views_[s.TextureSlot];
            const GLuint texture = view != nullptr ? view->texture_ : 0;
            const GLuint sampler = samplers_[s.SamplerSlot] != nullptr ? samplers_[s.SamplerSlot]->name_ : 0;
            if (s.Unit >= 16) continue;
            if (boundTextures_[s.Unit] != texture) STATE_CALL(gl.BindTextureUnit(s.Unit, texture));
            if (boundSamplers_[s.Unit] != sampler) STATE_CALL(gl.BindSampler(s.Unit, sampler));
            boundTextures_[s.Unit] = texture;
            boundSamplers_[s.Unit] = sampler;
        }
    }
    return true;
}

namespace {
// Returns false for any other topology, leaving mode untouched, and the draw is then dropped.
bool Mode(D3D11_PRIMITIVE_TOPOLOGY topology, GLenum* mode) {
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: *mode = GL_POINTS; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: *mode = GL_LINES; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: *mode = GL_LINE_STRIP; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST: *mode = GL_TRIANGLES; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; return true;
    default: return false;
    }
}
}  // namespace

// ---- The stream.
size_t D3D11ContextImpl::Stream(const void* bytes, size_t size, size_t align) {
    const uint64_t waits = stream_.Waits();
    const size_t at = stream_.Write(device_->gl(), bytes, size, align);
    callCounts.StreamWaits += stream_.Waits() - waits;
    return at;
}

// Ends streaming for a buffer by giving its GL storage the whole CPU copy. While streamed_ is set
// that storage is out of date, so this must come before GL reads it or a part of it is updated.
void D3D11ContextImpl::Settle(BufferImpl* buffer) {
    if (buffer == nullptr || !buffer->streamed_) return;
    buffer->streamed_ = false;
    device_->gl().NamedBufferData(buffer->name_, static_cast<GLsizeiptr>(buffer->desc_.ByteWidth), buffer->cpu_.data(),
                                  GL_STREAM_DRAW);
}

// Copies the streamed vertex buffers a draw needs into the stream and fills slotNames_ and
// slotOffsets_ for Apply. Returns how far the draw must shift its first or base vertex, 0 when
// nothing moved. A count of 0 means the vertex range is unknown, so buffers go from their binding
// offset to the end.
int64_t D3D11ContextImpl::BindStreams(UINT first, UINT count) {
    UINT usedSlots = 0;
    // Shifting the first vertex also shifts the vertex number the shader sees, so a shader that
    // reads it rules the shift out.
    bool perVertex = vertexShader_ == nullptr || !vertexShader_->readsVertexId_;
    if (layout_ != nullptr)
        for (const VertexAttribute& a : layout_->attributes_) {
            if (a.Slot < Slots) usedSlots |= 1u << a.Slot;
            // Data that steps per instance does not follow the first vertex, so it cannot be found
            // through a shifted one either.
            perVertex = perVertex && a.StepRate == 0;
        }
    for (UINT i = 0; i < Slots; ++i) {
        BufferImpl* b = vertexBuffers_[i];
        slotNames_[i] = b != nullptr ? b->name_ : 0;
        slotOffsets_[i] = offsets_[i];
        if (b == nullptr || !b->streamed_ || (usedSlots & (1u << i)) == 0) continue;
        // From the binding's offset (or the first vertex) to the end of the
        // last vertex read.
        const size_t stride = strides_[i], width = b->desc_.ByteWidth;
        // When this is the only slot in use, the data can sit at a multiple of the stride and be
        // reached by shifting the vertex number. The slot's offset then stays 0 from draw to draw,
        // and Apply need not send the buffer again.
        const bool alone = perVertex && usedSlots == (1u << i) && stride != 0;
        size_t begin = offsets_[i], end = width;
        if (count != 0 && stride != 0) {
            // Trimmed to the last vertex the draw reads, and never past the buffer. Only the lone
            // slot also skips the vertices before first; the others keep them, since GL still
            // counts from the binding's offset.
            end = std::min(end, begin + (size_t(first) + count) * stride);
            if (alone) begin += size_t(first) * stride;
        }
        if (begin >= end) continue;  // reads nothing the buffer holds
        const size_t at = Stream(&b->cpu_[begin], end - begin, alone ? stride : 16);
        if (at == GpuStream::None) {
            // No room in the stream: the data goes to the buffer's own storage, and the name and
            // offset stored above already point there.
            Settle(b);
            continue;
        }
        slotNames_[i] = stream_.Name();
        slotOffsets_[i] = alone ? 0 : static_cast<UINT>(at);
        // Example: stride 20, first 10 and count 6 copy bytes 200 to 320. Placed at 400 they begin
        // at vertex 20 of the stream, so the result is 20 - 10 = 10 and Draw starts at 10 + 10 =
        // 20. With count 0 nothing was skipped, and at / stride is the whole shift.
        if (alone) return int64_t(at / stride) - (count != 0 ? int64_t(first) : 0);
    }
    return 0;
}

void D3D11ContextImpl::Draw(UINT vertexCount, UINT startVertex) {
    NoteD3D11Method("Draw");
    GLenum mode = 0;
    if (vertexCount == 0 || !Mode(topology_, &mode)) return;
    // Must come before Apply, which binds the names and offsets chosen here.
    const int64_t moved = BindStreams(startVertex, vertexCount);
    if (!Apply()) return;
    ++callCounts.Draws;
    // The shift is added in 64 bits, since it may be negative and startVertex is unsigned.
    device_->gl().DrawArrays(mode, static_cast<GLint>(int64_t(startVertex) + moved), static_cast<GLsizei>(vertexCount));
}

void D3D11ContextImpl::DrawIndexed(UINT indexCount, UINT startIndex, int baseVertex) {
    NoteD3D11Method("DrawIndexed");
    GLenum mode = 0;
    if (indexCount == 0 || indexBuffer_ == nullptr || indexBuffer_->name_ == 0 || !Mode(topology_, &mode)) return;
    const bool wide = indexFormat_ == DXGI_FORMAT_R32_UINT;
    if (!wide && indexFormat_ != DXGI_FORMAT_R16_UINT) return;
    // Which vertices the indices name is not known here: streamed vertex
    // buffers go whole.
    const int64_t moved = BindStreams(0, 0);
    if (!Apply()) return;
    // A byte offset into the index buffer: start index 30 with 16-bit indices and no binding
    // offset gives 60.
    size_t offset = indexOffset_ + size_t(startIndex) * (wide ? 4 : 2);
    GLuint elements = indexBuffer_->name_;
    if (indexBuffer_->streamed_) {
        const size_t width = indexBuffer_->desc_.ByteWidth;
        // Copies only the indices this draw reads, cut off at the end of the buffer.
        const size_t end = std::min(width, offset + size_t(indexCount) * (wide ? 4 : 2));
        const size_t at = offset < end ? Stream(&indexBuffer_->cpu_[offset], end - offset, 16)
                                       : GpuStream::None;
        // Reached when the range is empty or the stream took nothing. The draw then reads the
        // buffer's own storage at the original offset, which Settle has just brought up to date.
        if (at == GpuStream::None) {
            Settle(indexBuffer_);
        } else {
            elements = stream_.Name();
            offset = at;
        }
    }
    // The element buffer is part of the vertex array, so it stays in place between draws and is
    // sent only when its name changes. Consecutive streamed draws share the stream's name.
    if (elementBuffer_ != elements) STATE_CALL(device_->gl().VertexArrayElementBuffer(vao_, elements));
    elementBuffer_ = elements;
    ++callCounts.Draws;
    // With an element buffer bound, GL takes the pointer argument as a byte offset. The shift from
    // BindStreams goes into the base vertex, since the indices themselves are not rewritten.
    device_->gl().DrawElementsBaseVertex(mode, static_cast<GLsizei>(indexCount),
                                         wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                         reinterpret_cast<const void*>(offset), static_cast<GLint>(baseVertex + moved));
}

// ---- Clears, copies and transfers.
void D3D11ContextImpl::ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) {
    NoteD3D11Method("ClearRenderTargetView");
    auto* v = Impl<RenderTargetViewImpl>(view);
    if (v == nullptr || color == nullptr) return;
    const GlFunctions& gl = device_->gl();
    GLuint fbo = device_->Framebuffer(&v->texture_, &v->level_, 1, 0, 0, 0);
    // Clears ignore the scissor and the write mask: both are set again at the next draw.
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    dirty_ |= DirtyBlend | DirtyRaster;
    // The dirty bits alone would not do: Apply would find the wanted state equal to the shadow and
    // skip it, though GL was changed here.
    shadowValid_ &= ~(DirtyBlend | DirtyRaster);
    gl.ClearNamedFramebufferfv(fbo, GL_COLOR, 0, color);
}

void D3D11ContextImpl::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, BYTE stencil) {
    NoteD3D11Method("ClearDepthStencilView");
    auto* v = Impl<DepthStencilViewImpl>(view);
    if (v == nullptr) return;
    const GlFunctions& gl = device_->gl();
    const GLenum attachment = DepthAttachment(v->format_);
    GLuint fbo = device_->Framebuffer(nullptr, nullptr, 0, v->texture_, v->level_, attachment);
    gl.Disable(GL_SCISSOR_TEST);
    // GL clears obey the depth and stencil write masks, so both are opened first, and the next
    // draw puts its own back.
    gl.DepthMask(GL_TRUE);
    gl.StencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
    dirty_ |= DirtyDepth | DirtyRaster;
    shadowValid_ &= ~(DirtyDepth | DirtyRaster);
    const bool both = attachment == GL_DEPTH_STENCIL_ATTACHMENT;
    // Depth and stencil together take one combined call. For a format without stencil the stencil
    // flag has no effect, and a depth flag beside it still clears depth.
    if (both && (flags & D3D11_CLEAR_DEPTH) != 0 && (flags & D3D11_CLEAR_STENCIL) != 0) {
        gl.ClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depth, stencil);
    } else if ((flags & D3D11_CLEAR_DEPTH) != 0) {
        gl.ClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
    } else if (both && (flags & D3D11_CLEAR_STENCIL) != 0) {
        // The call reads a GLint through the pointer, so the byte is widened first.
        const GLint value = stencil;
        gl.ClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &value);
    }
}

void D3D11ContextImpl::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
    NoteD3D11Method("CopyResource");
    const GlFunctions& gl = device_->gl();
    if (BufferImpl* to = AsBuffer(destination)) {
        BufferImpl* from = AsBuffer(source);
        // Buffers must be of equal size; otherwise, or if the source is not a buffer, nothing is
        // copied.
        if (from == nullptr || from->desc_.ByteWidth != to->desc_.ByteWidth) return;
        // The copy below may read the source's GL storage, which must hold the latest mapped bytes
        // first.
        Settle(from);
        to->streamed_ = false;  // its storage takes every byte
        const GLsizeiptr size = to->desc_.ByteWidth;
        // Each side may have GL storage or only a CPU copy, which gives four ways: inside GL,
        // upload, read back, or plain memory copy. Reading back waits until GL has finished
        // writing the source.
        if (to->name_ != 0 && from->name_ != 0) gl.CopyNamedBufferSubData(from->name_, to->name_, 0, 0, size);
        else if (to->name_ != 0) gl.NamedBufferSubData(to->name_, 0, size, from->cpu_.data());
        else if (from->name_ != 0) gl.GetNamedBufferSubData(from->name_, 0, size, to->cpu_.data());
        else std::memcpy(to->cpu_.data(), from->cpu_.data(), static_cast<size_t>(size));
        // The destination has a CPU copy besides its GL storage, and a later Unmap uploads that
        // copy, so it takes the new bytes too.
        if (to->name_ != 0 && !to->cpu_.empty() && from->name_ == 0) std::memcpy(to->cpu_.data(), from->cpu_.data(), size_t(size));
        return;
    }
    Texture2DImpl* to = AsTexture(destination);
    Texture2DImpl* from = AsTexture(source);
    // Only plain 2D textures of the same size and internal format are copied; anything else is
    // silently ignored.
    if (to == nullptr || from == nullptr || to->desc_.Width != from->desc_.Width ||
        to->desc_.Height != from->desc_.Height || to->format_->Internal != from->format_->Internal ||
        to->multisample_ || from->multisample_ || to->cube_ || from->cube_)
        return;
    const UINT levels = std::min(to->desc_.MipLevels, from->desc_.MipLevels);
    // Makes GL pack rows without gaps when reading back, to match the row size computed from
    // RowBytes.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    for (UINT level = 0; level < levels; ++level) {
        const UINT w = to->LevelWidth(level), h = to->LevelHeight(level);
        const size_t rowBytes = to->format_->RowBytes(w);
        const size_t size = rowBytes * to->format_->Rows(h);
        if (to->name_ != 0 && from->name_ != 0) {
            gl.CopyImageSubData(from->name_, GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, 0, to->name_,
                                GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, 0, static_cast<GLsizei>(w),
                                static_cast<GLsizei>(h), 1);
        } else if (to->name_ != 0) {
            UploadTextureRegion(gl, to->name_, *to->format_, level, 0, 0, w, h,
                                &from->cpu_.Bytes[from->cpu_.LevelOffsets[level]], rowBytes);
        } else if (from->name_ != 0) {
            void* into = &to->cpu_.Bytes[to->cpu_.LevelOffsets[level]];
            if (from->format_->Compressed)
                gl.GetCompressedTextureImage(from->name_, static_cast<GLint>(level), static_cast<GLsizei>(size), into);
            else
                gl.GetTextureImage(from->name_, static_cast<GLint>(level), from->format_->Transfer, from->format_->Type,
                                   static_cast<GLsizei>(size), into);
        } else {
            std::memcpy(&to->cpu_.Bytes[to->cpu_.LevelOffsets[level]], &from->cpu_.Bytes[from->cpu_.LevelOffsets[level]],
                        size);
        }
    }
}

// Hands out the CPU copy and never waits for GL; what is written there reaches GL at or after
// Unmap. A failed call leaves mapped zeroed, except when mapped itself is null.
HRESULT D3D11ContextImpl::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT,
                              D3D11_MAPPED_SUBRESOURCE* mapped) {
    NoteD3D11Method("Map");
    if (mapped == nullptr) return E_INVALIDARG;
    *mapped = D3D11_MAPPED_SUBRESOURCE{};
    if (BufferImpl* b = AsBuffer(resource)) {
        // Refused when there is no CPU copy, when the buffer is already mapped, or for a
        // subresource other than 0.
        if (b->cpu_.empty() || b->mapped_ || subresource != 0) return E_INVALIDARG;
        // A dynamic buffer can only be written, by discarding or by promising not to overwrite
        // data in use.
        if (b->desc_.Usage == D3D11_USAGE_DYNAMIC && type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE)
            return E_INVALIDARG;
        b->mapped_ = true;
        // Kept because Unmap is not told the type, yet must choose between new storage and an
        // update in place.
        b->mapType_ = type;
        mapped->pData = b->cpu_.data();
        mapped->RowPitch = mapped->DepthPitch = b->desc_.ByteWidth;
        return S_OK;
    }
    Texture2DImpl* t = AsTexture(resource);
    if (t == nullptr || t->cpu_.Bytes.empty() || t->mapped_ || subresource >= t->desc_.MipLevels) return E_INVALIDARG;
    // A dynamic texture can be mapped at level 0 only, which matches Unmap: it uploads that level
    // and no other.
    if (t->desc_.Usage == D3D11_USAGE_DYNAMIC && (type != D3D11_MAP_WRITE_DISCARD || subresource != 0)) return E_INVALIDARG;
    t->mapped_ = true;
    mapped->pData = &t->cpu_.Bytes[t->cpu_.LevelOffsets[subresource]];
    mapped->RowPitch = static_cast<UINT>(t->format_->RowBytes(t->LevelWidth(subresource)));
    mapped->DepthPitch = mapped->RowPitch * t->format_->Rows(t->LevelHeight(subresource));
    return S_OK;
}

void D3D11ContextImpl::Unmap(ID3D11Resource* resource, UINT) {
    NoteD3D11Method("Unmap");
    const GlFunctions& gl = device_->gl();
    if (BufferImpl* b = AsBuffer(resource)) {
        if (!b->mapped_) return;
        b->mapped_ = false;
        // No GL storage, so the CPU copy is all there is and nothing needs sending.
        if (b->name_ == 0) return;
        const GLsizeiptr size = b->desc_.ByteWidth;
        // A discarded vertex or index buffer is read through the stream by
        // the draws that follow. Otherwise a discard gives the buffer new
        // storage, so draws already queued keep reading what they were given.
        constexpr UINT streamable = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER;
        // Streaming needs a buffer used for vertices or indices and nothing else, as only the draw
        // calls look at streamed_. The quarter limit keeps one buffer from taking most of the
        // stream.
        const UINT binding = b->desc_.BindFlags;
        if (b->mapType_ == D3D11_MAP_WRITE_DISCARD && stream_.Name() != 0 && (binding & streamable) != 0 &&
            (binding & ~streamable) == 0 && b->desc_.ByteWidth <= GpuStream::Bytes / 4) {
            b->streamed_ = true;
            return;
        }
        // The full CPU copy is sent below, so storage left out of date by an earlier streamed
        // discard is made whole without Settle.
        b->streamed_ = false;
        if (b->mapType_ == D3D11_MAP_WRITE_DISCARD)
            gl.NamedBufferData(b->name_, size, b->cpu_.data(), GL_STREAM_DRAW);
        else
            gl.NamedBufferSubData(b->name_, 0, size, b->cpu_.data());
        return;
    }
    Texture2DImpl* t = AsTexture(resource);
    if (t == nullptr || !t->mapped_) return;
    t->mapped_ = false;
    if (t->name_ != 0)
        UploadTextureRegion(gl, t->name_, *t->format_, 0, 0, 0, t->desc_.Width, t->desc_.Height, t->cpu_.Bytes.data(),
                            t->format_->RowBytes(t->desc_.Width));
}

void D3D11ContextImpl::UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                         const void* data, UINT rowPitch, UINT) {
    NoteD3D11Method("UpdateSubresource");
    if (data == nullptr) return;
    const GlFunctions& gl = device_->gl();
    if (BufferImpl* b = AsBuffer(resource)) {
        // For a buffer, left and right of the box are byte positions: 16 and 48 replace 32 bytes.
        // The data pointer gives the first of those bytes, not the start of the buffer.
        UINT begin = 0, end = b->desc_.ByteWidth;
        if (box != nullptr) begin = box->left, end = box->right;
        if (subresource != 0 || begin >= end || end > b->desc_.ByteWidth) return;
        // Only part may be replaced, so the GL storage must first hold the latest of the rest.
        Settle(b);
        if (!b->cpu_.empty()) std::memcpy(&b->cpu_[begin], data, end - begin);
        if (b->name_ != 0) gl.NamedBufferSubData(b->name_, begin, end - begin, data);
        return;
    }
    Texture2DImpl* t = AsTexture(resource);
    if (t == nullptr || t->multisample_ || subresource >= t->Subresources()) return;
    // Subresources count all levels of one face before the next face: with 5 levels, number 12 is
    // face 2, level 2. The face must be taken before the next line reduces the number to a level;
    // -1 stands for a texture without faces.
    const int layer = t->cube_ ? static_cast<int>(subresource / t->desc_.MipLevels) : -1;
    subresource %= t->desc_.MipLevels;
    const UINT w = t->LevelWidth(subresource), h = t->LevelHeight(subresource);
    UINT left = 0, top = 0, right = w, bottom = h;
    if (box != nullptr) left = box->left, top = box->top, right = box->right, bottom = box->bottom;
    // An empty box or one that reaches past the level changes nothing.
    if (left >= right || top >= bottom || right > w || bottom > h) return;
    const GlFormat& f = *t->format_;
    if (f.Compressed) {
        // Boxes of block formats start on a block and end on one or at the edge.
        if ((left | top) % 4 != 0 || (right % 4 != 0 && right != w) || (bottom % 4 != 0 && bottom != h)) return;
    }
    // A row pitch of 0 means the given rows follow each other without gaps.
    const size_t pitch = rowPitch != 0 ? rowPitch : f.RowBytes(right - left);
    // The CPU copy, if there is one, is changed along with GL so that a later Map shows the same
    // texels. Source rows step by the caller's pitch and destination rows by that of the full
    // level.
    if (!t->cpu_.Bytes.empty()) {
        const size_t levelPitch = f.RowBytes(w);
        const size_t x = f.RowBytes(left);  // left is on a block for block formats
        const size_t span = f.RowBytes(right - left);
        uint8_t* base = &t->cpu_.Bytes[t->cpu_.LevelOffsets[subresource]];
        for (UINT row = 0; row < f.Rows(bottom - top); ++row)
            std::memcpy(base + (f.Rows(top) + row) * levelPitch + x,
                        static_cast<const uint8_t*>(data) + row * pitch, span);
    }
    if (t->name_ != 0)
        UploadTextureRegion(gl, t->name_, f, subresource, left, top, right - left, bottom - top, data, pitch, layer);
}

// A multisampled source is resolved into the destination's subresource. A
// plain source (a mip level or a cube face) is copied texel for texel, so
// that one level of any texture can be read back alone.
void D3D11ContextImpl::ResolveSubresource(ID3D11Resource* destination, UINT destinationSub, ID3D11Resource* source,
                                          UINT sourceSub, DXGI_FORMAT) {
    NoteD3D11Method("ResolveSubresource");
    Texture2DImpl* to = AsTexture(destination);
    Texture2DImpl* from = AsTexture(source);
    if (to == nullptr || from == nullptr || to->multisample_ || to->name_ == 0 || from->name_ == 0 ||
        destinationSub >= to->Subresources() || sourceSub >= from->Subresources() ||
        to->format_->Internal != from->format_->Internal)
        return;
    // Splits each number into level and face: with 4 levels, subresource 6 is face 1, level 2.
    // Without faces, the face is 0.
    const UINT toLevel = destinationSub % to->desc_.MipLevels, toFace = destinationSub / to->desc_.MipLevels;
    const UINT fromLevel = sourceSub % from->desc_.MipLevels, fromFace = sourceSub / from->desc_.MipLevels;
    const UINT w = to->LevelWidth(toLevel), h = to->LevelHeight(toLevel);
    if (w != from->LevelWidth(fromLevel) || h != from->LevelHeight(fromLevel)) return;
    const GlFunctions& gl = device_->gl();
    if (!from->multisample_) {
        // GL addresses a cube map's faces as layers here, so the face goes in as the z position.
        gl.CopyImageSubData(from->name_, from->cube_ ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D,
                            static_cast<GLint>(fromLevel), 0, 0, static_cast<GLint>(fromFace), to->name_,
                            to->cube_ ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, static_cast<GLint>(toLevel), 0, 0,
                            static_cast<GLint>(toFace), static_cast<GLsizei>(w), static_cast<GLsizei>(h), 1);
        return;
    }
    // A multisampled texture has a single level, so the source is always read at level 0.
    UINT level = 0;
    // Packs level and face into one number. The face is stored plus one, so that 0 in the upper
    // part means no face and face 0 can still be told apart.
    UINT drawLevel = toLevel | (to->cube_ ? (toFace + 1) << ViewLayerShift : 0);
    GLuint read = device_->Framebuffer(&from->name_, &level, 1, 0, 0, 0);
    GLuint draw = device_->Framebuffer(&to->name_, &drawLevel, 1, 0, 0, 0);
    // A blit obeys the scissor, so it is turned off to let the whole level through. As in the
    // clears, the shadows are dropped too, so that the next draw really restores its state.
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    dirty_ |= DirtyBlend | DirtyRaster;
    shadowValid_ &= ~(DirtyBlend | DirtyRaster);
    // GL resolves samples only between rectangles of equal size, which the size check above
    // ensures.
    gl.BlitNamedFramebuffer(read, draw, 0, 0, static_cast<GLint>(w), static_cast<GLint>(h), 0, 0,
                            static_cast<GLint>(w), static_cast<GLint>(h), GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// Sends queued commands on their way without waiting for them to finish.
void D3D11ContextImpl::Flush() { device_->gl().Flush(); }

}  // namespace Platform
