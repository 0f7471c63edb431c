// PNG, JPEG and TIFF through their libraries: readers over the reader stream,
// writers into output files. The libraries report errors by long jumps, so no
// frame a jump crosses holds an object with a destructor.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// Our headers first: the JPEG headers define TRUE and FALSE as macros.
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxImageReadInternal.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxNoCoverage.h"

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

namespace VoDov {

namespace {

// ---------------------------------------------------------------- JPEG

constexpr size_t JPEG_BUFFER_BYTES = 4096;

// The manager must stay the first member: the library hands back a pointer to it through
// info->err, and JpegErrorExit casts that pointer to the whole record to find the jump buffer.
struct JpegErrorRecord {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Ends a fatal library error by jumping to the setjmp in JpegRead or JpegWrite, which then sees
// the value 1. The library does not expect this routine to return, so the jump is what stops the
// failed call.
void JpegErrorExit(j_common_ptr info) {
    (*info->err->output_message)(info);
    longjmp(reinterpret_cast<JpegErrorRecord*>(info->err)->jump, 1);
}

// Library messages are not ours to print: the loader logs nothing of its own.
void JpegQuietMessage(j_common_ptr) {}

// What the decoder reads from. As with the error record, pub comes first so that info->src can be
// cast to the whole struct. The struct and its buffer live in the decoder's permanent pool, so
// jpeg_destroy_decompress frees them and nobody else may.
struct JpegSource {
    jpeg_source_mgr pub;
    JOCTET* buffer;
    // Set by InitJpegSource and cleared by the first successful fill; it tells an empty stream,
    // which is an error, from one that merely ends early.
    int startOfFile;
    ImageReaderStream* stream;
    // End position of the stream, measured once in SetJpegStreamSource; each fill compares the
    // current position with it.
    int64_t size;
    int pastEnd;  // the buffer holds the end marker put in after the data ran out
};

void InitJpegSource(j_decompress_ptr info) { reinterpret_cast<JpegSource*>(info->src)->startOfFile = 1; }

// Refills the buffer from the stream. Read is asked for one item of exactly the bytes that are
// left, so a short tail still counts as a complete item: a stream of 10,000 bytes gives fills of
// 4096, 4096 and 1808. The result is always TRUE, because FALSE would tell the decoder to suspend
// and wait for more data.
boolean FillJpegSource(j_decompress_ptr info) {
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    const int64_t position = src->stream->Routines.Tell(src->stream->Handle);
    int64_t remaining = src->size - position;
    // A stream standing beyond its measured end counts as having nothing left; without this the
    // negative difference would turn into a huge size.
    if (remaining < 0) remaining = 0;
    const size_t want = remaining >= static_cast<int64_t>(JPEG_BUFFER_BYTES) ? JPEG_BUFFER_BYTES
                                                                            : static_cast<size_t>(remaining);
    size_t got = 0;
    if (want > 0 && src->stream->Routines.Read(src->buffer, want, 1, src->stream->Handle) == 1) got = want;
    src->pastEnd = 0;
    if (got == 0) {
        // ERREXIT does not come back: it ends in JpegErrorExit. Only a stream that gave no byte at
        // all takes this way out.
        if (src->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        // A file that breaks off gets an end-of-image marker of two bytes, so the decoder finishes
        // with what it has instead of failing.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
        src->pastEnd = 1;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    src->startOfFile = 0;
    return TRUE;
}

// The standard handler's message routine.
using JpegEmit = void (*)(j_common_ptr, int);
// The library's default message routine can be reached only through a filled-in error manager, so
// a temporary one is filled once and the pointer kept. SkipJpegSource compares with it to be sure
// that warnings are merely counted.
JpegEmit StandardJpegEmit() {
    static const JpegEmit emit = [] {
        jpeg_error_mgr standard{};
        return jpeg_std_error(&standard)->emit_message;
    }();
    return emit;
}

// Passes over count bytes, dropping whole buffers until the rest lies inside the current one. With
// 100 bytes buffered and 5000 to skip, 4900 remain after the first fill and 804 after the second,
// and the read pointer then moves on by 804. A count of zero or less does nothing.
void SkipJpegSource(j_decompress_ptr info, long count) {
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    if (count <= 0) return;
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        FillJpegSource(info);
        // Past the end each further fill gives the same two bytes and one
        // more warning, which the standard handler only counts once it has
        // shown the first: a marker claiming 64 KiB past the end would take
        // 32,000 fills. Take them at once.
        if (src->pastEnd && count > 2 && info->err->emit_message == StandardJpegEmit() &&
            info->err->num_warnings > 0 && info->err->trace_level < 3) {
            // Counts the two-byte fills the loop would still make and leaves 1 or 2 bytes, which
            // the marker in the buffer covers. For count 7 that is 3 fills with 1 left, for count
            // 8 it is 3 fills with 2 left, so the loop ends here with the same warning count as
            // the slow way.
            const long fills = (count - 1) / 2;
            count -= 2 * fills;
            info->err->num_warnings += fills;
        }
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

// Nothing to release: the buffer belongs to the decoder's pool and the stream to the caller.
void TermJpegSource(j_decompress_ptr) {}

// Attaches the stream to a decoder made by jpeg_create_decompress; it must run before
// jpeg_read_header, which calls InitJpegSource and starts reading.
void SetJpegStreamSource(j_decompress_ptr info, ImageReaderStream* stream) {
    if (info->src == nullptr) {
        auto* src = static_cast<JpegSource*>(
            (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegSource)));
        src->buffer = static_cast<JOCTET*>(
            (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, JPEG_BUFFER_BYTES));
        info->src = &src->pub;
    }
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    src->pub.init_source = InitJpegSource;
    src->pub.fill_input_buffer = FillJpegSource;
    src->pub.skip_input_data = SkipJpegSource;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermJpegSource;
    src->stream = stream;
    // The size comes from seeking to the end and asking for the position; the stream is then put
    // back where it stood, since decoding starts from there.
    const int64_t here = stream->Routines.Tell(stream->Handle);
    stream->Routines.Seek(stream->Handle, 0, 2);
    src->size = stream->Routines.Tell(stream->Handle);
    stream->Routines.Seek(stream->Handle, here, 0);
    // An empty buffer makes the decoder call FillJpegSource for its very first byte.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->pastEnd = 0;
}

// One decoded row into the image's layout: grey as it is, colour with red and
// blue swapped, four channels multiplied out by the fourth to blue, green,
// red.
DX_NO_COVERAGE void PutJpegRow(uint8_t* out, const uint8_t* in, uint64_t width, int components) {
    if (components == 1) {
        std::memcpy(out, in, width);
    } else if (components == 3) {
        for (uint64_t x = 0; x < width; ++x) {
            out[x * 3] = in[x * 3 + 2];
            out[x * 3 + 1] = in[x * 3 + 1];
            out[x * 3 + 2] = in[x * 3];
        }
    } else {
        for (uint64_t x = 0; x < width; ++x) {
            const unsigned c = in[x * 4], m = in[x * 4 + 1], yl = in[x * 4 + 2], k = in[x * 4 + 3];
            // Each product is at most 255 * 255, so dividing by 255 brings it back into a byte.
            // Input 255, 128, 0 with a fourth value of 255 gives blue 0, green 128, red 255; with
            // a fourth value of 128 the red falls to 128. Four bytes are read and three written
            // per pixel.
            out[x * 3] = static_cast<uint8_t>(k * yl / 255);
            out[x * 3 + 1] = static_cast<uint8_t>(k * m / 255);
            out[x * 3 + 2] = static_cast<uint8_t>(k * c / 255);
        }
    }
}

// State kept out of the frames the library may jump across.
struct JpegReadState {
    jpeg_decompress_struct info;
    JpegErrorRecord error;
    // Owned by this state until the image takes it over; while it is not null, the error path in
    // JpegRead has to free it.
    uint8_t* pixels;
};

// Decodes the picture, or only its header, or only its Exif block when exifRequest is 1. Gives 0
// for an image, the block's byte count for an Exif request, and -1 on failure. Every way out
// destroys the decoder, while the state itself is freed by ImgLoad_Jpeg. The image is written only
// once the work has succeeded, so a failure leaves its fields as they were.
int JpegRead(JpegReadState* st, ImageReaderStream* stream, BASEIMAGE* image, int headerOnly, int exifRequest,
             void* exifBuffer, int exifBufferSize) {
    jpeg_decompress_struct* info = &st->info;
    // The jump point has to exist before the first library call, since creating the decoder can
    // already raise an error. The path taken after a jump uses nothing but st, because locals
    // changed after setjmp have no dependable value there.
    if (setjmp(st->error.jump) != 0) {
        jpeg_destroy_decompress(info);
        if (st->pixels != nullptr) FreeTagged(st->pixels);
        st->pixels = nullptr;
        return -1;
    }
    // This clears the decoder struct but keeps its err pointer, which is why ImgLoad_Jpeg can
    // install the error handlers beforehand.
    jpeg_create_decompress(info);
    SetJpegStreamSource(info, stream);
    // The decoder throws application markers away unless told to keep them, so this must come
    // before the header is read. 0xFFFF lets a marker of full length through uncut.
    if (exifRequest == 1) jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(info, TRUE);
    if (exifRequest == 1) {
        int result = -1;
        const jpeg_saved_marker_ptr m = info->marker_list;
        // Looks at the first saved marker only. The length test comes first, so that comparing the
        // six identifier bytes stays inside the marker's data.
        if (m != nullptr && m->marker == JPEG_APP0 + 1 && m->data_length > 5 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            // A null buffer asks for the size needed, so a caller can ask first and copy on a
            // second call. A buffer that is too small gets nothing and the result stays -1. The
            // length includes the six identifier bytes.
            if (exifBuffer == nullptr) {
                result = static_cast<int>(m->data_length);
            } else if (exifBufferSize >= static_cast<int>(m->data_length)) {
                std::memcpy(exifBuffer, m->data, m->data_length);
                result = static_cast<int>(m->data_length);
            }
        }
        jpeg_destroy_decompress(info);
        return result;
    }
    if (headerOnly) {
        image->Width = static_cast<int32_t>(info->image_width);
        image->Height = static_cast<int32_t>(info->image_height);
        // A header-only read has no rows, so the pitch is 0, and the Pixels field is left as the
        // caller had it.
        image->Pitch = 0;
        if (info->num_components == 1) InitColorFormatGray8(&image->Format);
        else InitColorFormatRGB24(&image->Format);
        jpeg_destroy_decompress(info);
        return 0;
    }
    // The library sizes its own buffers from the header: cap them as ours.
    if (CheckedPixelBytes(info->image_width, info->image_height, info->num_components) == 0) {
        jpeg_destroy_decompress(info);
        return -1;
    }
    // The limit must be in place before jpeg_start_decompress, which allocates the working
    // buffers; for a progressive file these hold coefficients of the whole picture.
    info->mem->max_memory_to_use = static_cast<long>(GetImageLoadMaxPixelBytes() * 2);
    jpeg_start_decompress(info);
    const int components = info->output_components;
    // Four-component rows leave PutJpegRow as three bytes per pixel, so sizes and pitch of the
    // image use channels, while the decoder's own row uses components.
    const int channels = components == 4 ? 3 : components;
    if (components != 1 && components != 3 && components != 4) {
        jpeg_destroy_decompress(info);
        return -1;
    }
    const uint64_t width = info->output_width, height = info->output_height;
    const uint64_t bytes = CheckedPixelBytes(static_cast<int64_t>(width), static_cast<int64_t>(height), channels);
    if (bytes == 0) {
        jpeg_destroy_decompress(info);
        return -1;
    }
    // Room for one row in the decoder's layout, taken from its image pool, so
    // jpeg_destroy_decompress frees it on every path.
    JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(width * components), 1);
    // Stored in the state at once rather than in a local, so that an error jump in the middle of
    // the rows can still find and free it.
    st->pixels = static_cast<uint8_t*>(ALLOC_TAGGED(static_cast<size_t>(bytes)));
    if (st->pixels == nullptr) {
        jpeg_destroy_decompress(info);
        return -1;
    }
    while (info->output_scanline < info->output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline. Being 64
        // bits wide, it also keeps the row offset below from overflowing.
        const uint64_t y = info->output_scanline;
        if (jpeg_read_scanlines(info, row, 1) != 1) break;
        PutJpegRow(st->pixels + y * width * channels, row[0], width, components);
    }
    // Raises a library error if rows are still outstanding, so leaving the loop early ends at the
    // jump point with -1 and not with a half-filled image.
    jpeg_finish_decompress(info);
    image->Width = static_cast<int32_t>(width);
    image->Height = static_cast<int32_t>(height);
    image->Pitch = static_cast<int32_t>(width * channels);
    if (channels == 1) InitColorFormatGray8(&image->Format);
    else InitColorFormatRGB24(&image->Format);
    image->Pixels = st->pixels;
    // The image owns the pixels now; clearing the pointer keeps a single owner.
    st->pixels = nullptr;
    jpeg_destroy_decompress(info);
    return 0;
}

// ---------------------------------------------------------------- PNG

struct PngInput {
    ImageReaderStream* stream;
    int64_t end;
};

// The PNG decoder expects exactly length bytes or no return at all, so a stream with too few bytes
// left, or a failed read, goes to png_error, which jumps back into PngRead.
void ReadPngFromStream(png_structp png, png_bytep data, png_size_t length) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    const int64_t position = in->stream->Routines.Tell(in->stream->Handle);
    if (in->end - position < static_cast<int64_t>(length)) png_error(png, "Read Error");
    if (length > 0 && in->stream->Routines.Read(data, length, 1, in->stream->Handle) != 1) png_error(png, "Read Error");
}

// The decoder keeps the address of record, not a copy, so the record has to live as long as the
// decoder; PngRead passes the one inside its state.
void SetPngStreamReader(png_structp png, PngInput* record, ImageReaderStream* stream) {
    record->stream = stream;
    const int64_t here = stream->Routines.Tell(stream->Handle);
    stream->Routines.Seek(stream->Handle, 0, 2);
    record->end = stream->Routines.Tell(stream->Handle);
    stream->Routines.Seek(stream->Handle, here, 0);
    png_set_read_fn(png, record, ReadPngFromStream);
}

void PngQuietWarning(png_structp, png_const_charp) {}
// An error routine may not return to the PNG library, so this jumps to the point set through
// png_jmpbuf in PngRead or PngWrite.
void PngErrorJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct PngReadState {
    png_structp png;
    png_infop info;
    uint8_t* row;  // one decoded row on its way to the 32-bit layout
    png_bytepp rows;
    uint8_t* pixels;
    PngInput input;
};

// Frees all that the state still holds and then the decoder. It serves the error exits and the
// successful one alike, so whatever has been handed on or freed earlier must be null by then.
void PngCleanup(PngReadState* st) {
    if (st->row != nullptr) FreeTagged(st->row);
    if (st->rows != nullptr) FreeTagged(st->rows);
    if (st->pixels != nullptr) FreeTagged(st->pixels);
    st->row = nullptr;
    st->rows = nullptr;
    st->pixels = nullptr;
    png_destroy_read_struct(&st->png, st->info != nullptr ? &st->info : nullptr, nullptr);
}

// The layouts that leave the decoder in another form than the image keeps:
// grey or colour with a transparent colour, and grey with alpha, all become
// blue, green, red, alpha.
struct PngConversion {
    enum Kind { None, GreyKey, GreyAlpha, ColourKey } kind;
    // Already brought to 8 bits by PngRead, so that it can be compared with the decoded samples
    // directly.
    uint8_t grey, red, green, blue;  // the transparent colour
};

// Converts one row and writes width * 4 bytes at o. The kind fixes how many bytes a source pixel
// has: one for GreyKey, two for GreyAlpha, three for ColourKey. None writes nothing.
void ConvertPngRow(const PngConversion& c, const uint8_t* row, png_uint_32 width, uint8_t* o) {
    switch (c.kind) {
        case PngConversion::GreyKey:
            for (png_uint_32 x = 0; x < width; ++x, o += 4) {
                const uint8_t v = row[x];
                o[0] = o[1] = o[2] = v;
                o[3] = v == c.grey ? 0 : 255;
            }
            break;
        case PngConversion::GreyAlpha:
            for (png_uint_32 x = 0; x < width; ++x, o += 4) {
                o[0] = o[1] = o[2] = row[x * 2];
                o[3] = row[x * 2 + 1];
            }
            break;
        case PngConversion::ColourKey:
            for (png_uint_32 x = 0; x < width; ++x, o += 4) {
                const uint8_t* p = row + x * 3;
                o[0] = p[0]; o[1] = p[1]; o[2] = p[2];
                // The decoder has been told to put blue first, so the key is compared in that
                // order. A pixel turns transparent only when all three channels match.
                o[3] = (p[0] == c.blue && p[1] == c.green && p[2] == c.red) ? 0 : 255;
            }
            break;
        case PngConversion::None:
            break;
    }
}

// Decodes into the image, using a state whose decoder and info struct are already made. It
// releases the state's contents on every path. The decoder dictates the order: header, transparent
// colour, transforms, update, and only then the row size and the rows.
int PngRead(PngReadState* st, ImageReaderStream* stream, BASEIMAGE* image, int headerOnly) {
    if (setjmp(png_jmpbuf(st->png)) != 0) {
        PngCleanup(st);
        return -1;
    }
    SetPngStreamReader(st->png, &st->input, stream);
    // ImgLoad_Png has rewound the stream after its own check, so the decoder reads and checks the
    // signature again from its first byte.
    png_set_sig_bytes(st->png, 0);
    png_read_info(st->png, st->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(st->png, st->info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    // Measured at four bytes per pixel, the widest layout an image can end in here, so the later
    // conversion to 32 bits is covered too.
    if (CheckedPixelBytes(width, height, 4) == 0) {
        PngCleanup(st);
        return -1;
    }
    // The transparent colour as the file stores it, taken before the
    // transforms; grey below 8 bits is scaled like the samples.
    png_bytep trans = nullptr;
    int transCount = 0;
    png_color_16p transColour = nullptr;
    const bool hasTrns = png_get_tRNS(st->png, st->info, &trans, &transCount, &transColour) != 0;
    png_color_16 key{};
    if (hasTrns && transColour != nullptr) {
        key = *transColour;
        if (depth == 16) {
            // Stripping 16-bit samples keeps their high byte, so the key is cut in the same way:
            // 0x12FF becomes 0x12.
            key.red >>= 8; key.green >>= 8; key.blue >>= 8; key.gray >>= 8;
        } else if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) {
            // The factor is 255 for 1 bit, 85 for 2 bits and 17 for 4 bits. A 4-bit key of 5 thus
            // becomes 85, the same value the expanded samples get.
            key.gray = static_cast<png_uint_16>(key.gray * (255 / ((1 << depth) - 1)));
        }
    }
    png_set_strip_16(st->png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(st->png);
    // Palette indices of 1, 2 or 4 bits come out one to a byte, which is what the 8-bit palette
    // format needs.
    png_set_packing(st->png);
    png_set_packswap(st->png);
    png_set_bgr(st->png);
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(st->png);
    // Brings the info struct in line with the transforms requested above. The row size asked for
    // next is right only after this call.
    png_read_update_info(st->png, st->info);
    const size_t rowBytes = png_get_rowbytes(st->png, st->info);
    // Dividing the limit by the height avoids forming a product that might overflow; rowBytes *
    // height below is then known to fit. The height cannot be 0, as the decoder rejects such a
    // header.
    if (rowBytes == 0 || rowBytes > GetImageLoadMaxPixelBytes() / height) {
        PngCleanup(st);
        return -1;
    }
    image->Width = static_cast<int32_t>(width);
    image->Height = static_cast<int32_t>(height);
    // Pitch of the decoder's own rows; it is replaced further down when the rows are converted to
    // 32 bits.
    image->Pitch = static_cast<int32_t>(rowBytes);
    PngConversion conversion{PngConversion::None, static_cast<uint8_t>(key.gray), static_cast<uint8_t>(key.red),
                             static_cast<uint8_t>(key.green), static_cast<uint8_t>(key.blue)};
    // Picks the conversion by colour type and transparency. An 8-bit grey image 100 pixels wide
    // with a transparent colour is decoded in rows of 100 bytes and kept in rows of 400. Palette
    // images, plain grey, plain colour and colour with alpha need none.
    if (colourType == PNG_COLOR_TYPE_GRAY && hasTrns) conversion.kind = PngConversion::GreyKey;
    else if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) conversion.kind = PngConversion::GreyAlpha;
    else if (colourType == PNG_COLOR_TYPE_RGB && hasTrns) conversion.kind = PngConversion::ColourKey;
    const size_t bytes = rowBytes * height;
    if (!headerOnly) {
        if (conversion.kind != PngConversion::None && interlace == PNG_INTERLACE_NONE) {
            // Row by row through one row buffer straight into the 32-bit rows.
            st->row = static_cast<uint8_t*>(ALLOC_TAGGED(rowBytes));
            // Allocated only if the row buffer was, so the one null test below covers both
            // failures.
            st->pixels = st->row != nullptr
                             ? static_cast<uint8_t*>(ALLOC_TAGGED(static_cast<size_t>(width) * 4 * height))
                             : nullptr;
            if (st->pixels == nullptr) {
                PngCleanup(st);
                return -1;
            }
            for (png_uint_32 y = 0; y < height; ++y) {
                png_read_row(st->png, st->row, nullptr);
                ConvertPngRow(conversion, st->row, width, st->pixels + static_cast<size_t>(y) * width * 4);
            }
            FreeTagged(st->row);
            // Cleared because PngCleanup still runs later and would free it a second time.
            st->row = nullptr;
        } else if (conversion.kind == PngConversion::None && interlace == PNG_INTERLACE_NONE) {
            // The decoder writes the image's own rows, one by one.
            st->pixels = static_cast<uint8_t*>(ALLOC_TAGGED(bytes));
            if (st->pixels == nullptr) {
                PngCleanup(st);
                return -1;
            }
            for (png_uint_32 y = 0; y < height; ++y) png_read_row(st->png, st->pixels + y * rowBytes, nullptr);
        } else {
            // Interlaced images: every pass over all the rows, then the conversion.
            st->rows = static_cast<png_bytepp>(ALLOC_TAGGED(sizeof(png_bytep) * height));
            // Again one test for two allocations. The whole image is needed at once, because each
            // later pass fills in pixels between those of the earlier ones.
            st->pixels = st->rows != nullptr ? static_cast<uint8_t*>(ALLOC_TAGGED(bytes)) : nullptr;
            if (st->pixels == nullptr) {
                PngCleanup(st);
                return -1;
            }
            for (png_uint_32 y = 0; y < height; ++y) st->rows[y] = st->pixels + y * rowBytes;
            png_read_image(st->png, st->rows);
            FreeTagged(st->rows);
            st->rows = nullptr;
            if (conversion.kind != PngConversion::None) {
                // This block is known to a local only. That is enough, as no decoder call, and so
                // no jump, happens before it moves into the state.
                auto* out = static_cast<uint8_t*>(ALLOC_TAGGED(static_cast<size_t>(width) * 4 * height));
                if (out == nullptr) {
                    PngCleanup(st);
                    return -1;
                }
                for (png_uint_32 y = 0; y < height; ++y)
                    ConvertPngRow(conversion, st->pixels + y * rowBytes, width, out + static_cast<size_t>(y) * width * 4);
                FreeTagged(st->pixels);
                st->pixels = out;
            }
        }
        // Reads on to the end of the file's chunks. An error found there still jumps and fails the
        // whole image, although all the rows are decoded.
        png_read_end(st->png, nullptr);
    }
    ColorFormatRecord& f = image->Format;
    if (conversion.kind != PngConversion::None) {
        image->Pitch = static_cast<int32_t>(width * 4);
        InitColorFormatARGB8(&f);
    }
    switch (colourType) {
        case PNG_COLOR_TYPE_PALETTE: {
            InitColorFormatPalette8Xrgb(&f);
            png_colorp palette = nullptr;
            int count = 0;
            // The palette belongs to the info struct, so its entries are copied into the image's
            // format before PngCleanup destroys it.
            png_get_PLTE(st->png, st->info, &palette, &count);
            if (count > 256) count = 256;
            for (int i = 0; i < count; ++i) f.Palette[i] = ColorPaletteEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
            if (hasTrns && trans != nullptr) {
                // The file may list fewer alpha values than there are colours, and the rest are
                // opaque. With three values, entries 0 to 2 take them and entries 3 to 255 get
                // 255.
                for (int i = 0; i < 256; ++i) f.Palette[i].Alpha = i < transCount ? trans[i] : 255;
                f.AlphaBits = 8; f.AlphaShift = 24; f.AlphaMask = 0xFF000000u; f.UnusedMask = 0;
                f.UnusedBits = 0; f.UnusedShift = 0;
            }
            break;
        }
        case PNG_COLOR_TYPE_GRAY:
            // With a transparent colour the rows were converted and the 32-bit format set above
            // must stand; the same holds for the colour case below.
            if (!hasTrns) InitColorFormatGray8(&f);
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            break;
        case PNG_COLOR_TYPE_RGB:
            if (!hasTrns) InitColorFormatRGB24(&f);
            break;
        default:  // colour with alpha: rows are already blue, green, red, alpha
            InitColorFormatRGB24(&f);
            f.BytesPerPixel = 4; f.ColorBits = 32;
            f.AlphaBits = 8; f.AlphaShift = 24; f.AlphaMask = 0xFF000000u;
            f.UnusedMask = 0; f.UnusedBits = 0; f.UnusedShift = 0;
            break;
    }
    // After a header-only read this is null, as no pixels were allocated. Clearing the state's
    // pointer next keeps PngCleanup from freeing what the image now owns.
    image->Pixels = st->pixels;
    st->pixels = nullptr;
    PngCleanup(st);
    return 0;
}

// ---------------------------------------------------------------- TIFF

struct TiffClient {
    ImageReaderStream* stream;
    uint64_t size;
};

// Cuts the request to what is left, so that the tail can be read as one whole item: 100 bytes
// asked for with 30 left reads 30. Gives the byte count, and 0 at the end or after a failed read.
tsize_t ReadTiffStream(thandle_t client, tdata_t buffer, tsize_t size) {
    auto* c = static_cast<TiffClient*>(client);
    const int64_t position = c->stream->Routines.Tell(c->stream->Handle);
    const int64_t left = static_cast<int64_t>(c->size) - position;
    if (size > left) size = left;
    if (size <= 0) return 0;
    return c->stream->Routines.Read(buffer, static_cast<size_t>(size), 1, c->stream->Handle) == 1 ? size : 0;
}

// Present because the library wants a full set of routines; the file is opened for reading only.
tsize_t WriteTiffStream(thandle_t, tdata_t, tsize_t size) { return size; }

// Turns the C origins into the stream's 0 for start, 1 for current position and 2 for end. The
// offset type is unsigned, so the cast restores the sign of a backward step. The library expects
// the new position as the result.
toff_t SeekTiffStream(thandle_t client, toff_t offset, int whence) {
    auto* c = static_cast<TiffClient*>(client);
    const int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
    c->stream->Routines.Seek(c->stream->Handle, static_cast<int64_t>(offset), origin);
    return static_cast<toff_t>(c->stream->Routines.Tell(c->stream->Handle));
}

// The stream belongs to the caller and stays open after TIFFClose.
int CloseTiffStream(thandle_t) { return 0; }
toff_t SizeTiffStream(thandle_t client) { return static_cast<TiffClient*>(client)->size; }
// 0 says that the file cannot be mapped into memory, so the library fetches everything through
// ReadTiffStream.
int MapTiffStream(thandle_t, tdata_t*, toff_t*) { return 0; }
void UnmapTiffStream(thandle_t, tdata_t, toff_t) {}

void TiffQuiet(const char*, const char*, va_list) {}

}  // namespace

int ReadJpegImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly) {
    return ImgLoad_Jpeg(stream, image, headerOnly, 0, nullptr, 0);
}

// Checks the first byte, sets up the state and lets JpegRead do the work; its result is passed on
// unchanged. The stream is rewound to position 0, not to where the caller had it, before the first
// byte is judged.
int ImgLoad_Jpeg(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly, int exifRequest, void* exifBuffer,
                 int exifBufferSize) {
    uint8_t first = 0;
    if (stream->Routines.Read(&first, 1, 1, stream->Handle) != 1) return -1;
    stream->Routines.Seek(stream->Handle, 0, 0);
    if (first != 0xFF) return -1;
    // Zeroed, so pixels starts as null and an early error jump frees nothing by mistake. It is on
    // the heap so that its contents survive the jump.
    auto* st = static_cast<JpegReadState*>(ALLOC_TAGGED_ZEROED(sizeof(JpegReadState)));
    if (st == nullptr) return -1;
    st->info.err = jpeg_std_error(&st->error.manager);
    // Both replacements must follow jpeg_std_error, which fills in every routine of the manager
    // and would overwrite them.
    st->error.manager.error_exit = JpegErrorExit;
    st->error.manager.output_message = JpegQuietMessage;
    const int result = JpegRead(st, stream, image, headerOnly, exifRequest, exifBuffer, exifBufferSize);
    FreeTagged(st);
    return result;
}

// Checks the eight signature bytes, makes the decoder and passes it to PngRead. The rewind comes
// before the comparison, so a file of another format is also left at its start.
int ImgLoad_Png(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t head[8];
    ReaderIo io(stream);
    if (!io.Read(head, 8)) return -1;
    stream->Routines.Seek(stream->Handle, 0, 0);
    if (std::memcmp(head, signature, 8) != 0) return -1;
    // The state lives outside the frame that sets the jump point, so what
    // the decoder stored in it survives an error jump.
    PngReadState state{};
    PngReadState* st = &state;
    st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorJump, PngQuietWarning);
    if (st->png == nullptr) return -1;
    st->info = png_create_info_struct(st->png);
    if (st->info == nullptr) {
        // PngRead never gets to run here, so the half-made decoder has to be destroyed on the
        // spot.
        png_destroy_read_struct(&st->png, nullptr, nullptr);
        return -1;
    }
    // PngRead sets the jump point in its own frame and releases the state's contents itself, so
    // nothing is left to clean up here.
    return PngRead(st, stream, image, headerOnly);
}

// Decodes strip by strip into 32-bit rows. The TIFF library reports failure through return values,
// so no jump point is needed, but each exit after the open has to close the file itself.
int ImgLoad_Tiff(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly) {
    TiffClient client{stream, 0};
    const int64_t start = stream->Routines.Tell(stream->Handle);
    stream->Routines.Seek(stream->Handle, 0, 2);
    client.size = static_cast<uint64_t>(stream->Routines.Tell(stream->Handle));
    stream->Routines.Seek(stream->Handle, start, 0);
    uint8_t order[2];
    // Eight bytes are the size of a classic TIFF header; anything shorter is refused before the
    // library sees it.
    if (client.size - static_cast<uint64_t>(start) < 8 || stream->Routines.Read(order, 2, 1, stream->Handle) != 1)
        return -1;
    // The two byte-order marks of the format: II for little-endian, MM for big-endian.
    if (!((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M'))) return -1;
    // Steps back over the two bytes just read, so the library finds the header where the stream
    // first stood.
    stream->Routines.Seek(stream->Handle, -2, 1);
    // These handlers are global to the library, not tied to this file, so they stay in force after
    // the return.
    TIFFSetErrorHandler(TiffQuiet);
    TIFFSetWarningHandler(TiffQuiet);
    // The library keeps the address of the local client, so the file must be closed before this
    // function returns.
    TIFF* tiff = TIFFClientOpen("Read", "r", &client, ReadTiffStream, WriteTiffStream, SeekTiffStream,
                                CloseTiffStream, SizeTiffStream, MapTiffStream, UnmapTiffStream);
    if (tiff == nullptr) return -1;
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // Tiled files are refused, as the loop below reads strips. A missing width stays 0 and is
    // refused; a height of 0 is let through and ends as an image without rows.
    if (TIFFIsTiled(tiff) || width == 0 || (height != 0 && CheckedPixelBytes(width, height, 4) == 0)) {
        TIFFClose(tiff);
        return -1;
    }
    // Set before any pixel is decoded, so a later failure returns -1 with format, size and pitch
    // already changed.
    InitColorFormatARGB8(&image->Format);
    image->Width = static_cast<int32_t>(width);
    image->Height = static_cast<int32_t>(height);
    image->Pitch = static_cast<int32_t>(width * 4);
    if (headerOnly || height == 0) {
        TIFFClose(tiff);
        return 0;
    }
    // The player's TIFF support has no JPEG (either form) and no Deflate
    // codec: such a file opens and tells its size, but its pixels cannot be
    // decoded, so it is refused here whatever this build of the library has.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG || compression == COMPRESSION_DEFLATE ||
        compression == COMPRESSION_ADOBE_DEFLATE) {
        TIFFClose(tiff);
        return -1;
    }
    // A file without this tag gets a default far above any height, meaning one strip for the whole
    // image. The cap keeps the strip buffer no larger than the image, and replacing 0 keeps the
    // loop below moving forward.
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    auto* strip = static_cast<uint8_t*>(ALLOC_TAGGED(rowBytes * rowsPerStrip));
    auto* area = static_cast<uint8_t*>(ALLOC_TAGGED(rowBytes * height));
    if (strip == nullptr || area == nullptr) {
        if (strip != nullptr) FreeTagged(strip);
        if (area != nullptr) FreeTagged(area);
        TIFFClose(tiff);
        return -1;
    }
    for (uint32_t s = 0; s < height; s += rowsPerStrip) {
        // s is the first row of a strip, as the library requires: it starts at 0 and grows by
        // whole strips.
        if (!TIFFReadRGBAStrip(tiff, s, reinterpret_cast<uint32_t*>(strip))) {
            FreeTagged(strip);
            FreeTagged(area);
            TIFFClose(tiff);
            return -1;
        }
        // The last strip may be shorter: for 10 rows in strips of 4, s is 0, 4 and 8, and the last
        // n is 2.
        const uint32_t n = rowsPerStrip < height - s ? rowsPerStrip : height - s;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* in = strip + i * rowBytes;
            // The library delivers each strip with its bottom row first, so the rows are turned
            // over. In that last strip, row 0 of the buffer goes to image row 9 and row 1 to image
            // row 8.
            uint8_t* out = area + static_cast<size_t>(s + n - 1 - i) * rowBytes;
            for (uint32_t x = 0; x < width; ++x) {
                // Swaps red and blue on the way to the image's blue, green, red, alpha order.
                out[x * 4] = in[x * 4 + 2];
                out[x * 4 + 1] = in[x * 4 + 1];
                out[x * 4 + 2] = in[x * 4];
                out[x * 4 + 3] = in[x * 4 + 3];
            }
        }
        // Ends after the last strip before s is raised again, since adding to a row number near
        // the 32-bit limit could wrap round to a small value and restart the loop.
        if (height - s <= rowsPerStrip) break;
    }
    TIFFClose(tiff);
    FreeTagged(strip);
    image->Pixels = area;
    return 0;
}

// ---------------------------------------------------------------- writers

namespace {

// Output file that remembers a failed write; a failed writer drops the file and the target stays.
struct OutFile {
    void* handle;
    // Once set it stays set, so a single test at the end covers every write.
    int failed;
};

// Appends bytes to the output. A short write counts as a failure, and after the first failure no
// further write is tried.
bool WriteAll(OutFile* out, const void* data, size_t bytes) {
    size_t written = 0;
    if (out->failed || WriteOutputFile(out->handle, data, bytes, &written) != 0 || written != bytes) out->failed = 1;
    return !out->failed;
}

// Where the compressor puts its output; pub comes first so that info->dest can be cast to the
// whole struct.
struct JpegDestination {
    jpeg_destination_mgr pub;
    JOCTET* buffer;
    OutFile* file;
};

// Called by the library when compression starts. The buffer comes from the image pool and so lasts
// until this image is finished.
void InitJpegDestination(j_compress_ptr info) {
    auto* d = reinterpret_cast<JpegDestination*>(info->dest);
    d->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, JPEG_BUFFER_BYTES));
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = JPEG_BUFFER_BYTES;
}

// Called when the buffer is full. The whole buffer has to be written whatever free_in_buffer says,
// as the library does not keep that count current here. A failed write is only remembered:
// compression runs on and JpegWrite reports it at the end.
boolean EmptyJpegDestination(j_compress_ptr info) {
    auto* d = reinterpret_cast<JpegDestination*>(info->dest);
    WriteAll(d->file, d->buffer, JPEG_BUFFER_BYTES);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = JPEG_BUFFER_BYTES;
    return TRUE;
}

// Writes what is left in the buffer when compression finishes: with 1000 bytes free, the first
// 3096 are written.
void TermJpegDestination(j_compress_ptr info) {
    auto* d = reinterpret_cast<JpegDestination*>(info->dest);
    const size_t filled = JPEG_BUFFER_BYTES - d->pub.free_in_buffer;
    if (filled > 0) WriteAll(d->file, d->buffer, filled);
}

// Kept on the heap by ImgSave_Jpeg, which also owns the rows and the file; JpegWrite only creates
// and destroys the compressor.
struct JpegWriteState {
    jpeg_compress_struct info;
    JpegErrorRecord error;
    uint8_t** rows;
    int height;
    OutFile file;
};

// Accepts a null table and a partly filled one, since missing rows are null in it.
void FreeRows(uint8_t** rows, int height) {
    if (rows == nullptr) return;
    for (int y = 0; y < height; ++y) {
        if (rows[y] != nullptr) FreeTagged(rows[y]);
    }
    FreeTagged(rows);
}

// Rows of red, green, blue (and alpha) bytes read through the channel reader.
uint8_t** MakeRows(BASEIMAGE* image, int bytesPerPixel) {
    // The channel reader below is used only after this has succeeded; a result other than 0 means
    // that the pixels cannot be had.
    if (DecodeCompressedBaseImage(image, 1) != 0) return nullptr;
    // Zeroed, so that FreeRows can tell the rows made so far from those still missing when an
    // allocation fails halfway.
    auto** rows = static_cast<uint8_t**>(ALLOC_TAGGED_ZEROED(sizeof(uint8_t*) * static_cast<size_t>(image->Height)));
    if (rows == nullptr) return nullptr;
    for (int y = 0; y < image->Height; ++y) {
        rows[y] = static_cast<uint8_t*>(ALLOC_TAGGED(static_cast<size_t>(image->Width) * bytesPerPixel));
        if (rows[y] == nullptr) {
            FreeRows(rows, image->Height);
            return nullptr;
        }
        for (int x = 0; x < image->Width; ++x) {
            int r = 0, g = 0, b = 0, a = 255;
            GetBaseImagePixelChannels(image, x, y, &r, &g, &b, &a);
            uint8_t* p = rows[y] + x * bytesPerPixel;
            p[0] = static_cast<uint8_t>(r);
            p[1] = static_cast<uint8_t>(g);
            p[2] = static_cast<uint8_t>(b);
            if (bytesPerPixel == 4) p[3] = static_cast<uint8_t>(a);
        }
    }
    return rows;
}

// Compresses the prepared rows of three bytes per pixel. Gives -1 for a library error and also for
// a failed write, which the library itself never learns of.
int JpegWrite(JpegWriteState* st, BASEIMAGE* image, int quality) {
    jpeg_compress_struct* info = &st->info;
    if (setjmp(st->error.jump) != 0) {
        jpeg_destroy_compress(info);
        return -1;
    }
    jpeg_create_compress(info);
    auto* d = static_cast<JpegDestination*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegDestination)));
    d->pub.init_destination = InitJpegDestination;
    d->pub.empty_output_buffer = EmptyJpegDestination;
    d->pub.term_destination = TermJpegDestination;
    d->file = &st->file;
    info->dest = &d->pub;
    info->image_width = static_cast<JDIMENSION>(image->Width);
    info->image_height = static_cast<JDIMENSION>(image->Height);
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that has to be set first; the quality
    // follows, because the defaults would overwrite it.
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    // All rows go in with one call. The destination never suspends, so the library takes them all.
    jpeg_write_scanlines(info, st->rows, static_cast<JDIMENSION>(image->Height));
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return st->file.failed ? -1 : 0;
}

// Unlike the JPEG destination, a failed write stops the encoder at once: png_error jumps back into
// PngWrite.
void WritePngToFile(png_structp png, png_bytep data, png_size_t length) {
    if (!WriteAll(static_cast<OutFile*>(png_get_io_ptr(png)), data, length)) png_error(png, "Write Error");
}

// Does nothing, but has to be passed: given a null pointer, the library may fall back on its own
// flush, which takes the output for a C file.
void FlushPngFile(png_structp) {}

struct PngWriteState {
    png_structp png;
    png_infop info;
    uint8_t** rows;
    OutFile file;
};

int PngWrite(PngWriteState* st, BASEIMAGE* image, int compressionLevel, int hasAlpha) {
    // Frees nothing after an error jump: the encoder, the rows and the file all belong to
    // ImgSave_Png, which releases them on either result.
    if (setjmp(png_jmpbuf(st->png)) != 0) return -1;
    png_set_write_fn(st->png, &st->file, WritePngToFile, FlushPngFile);
    png_set_filter(st->png, 0, PNG_ALL_FILTERS);
    png_set_compression_level(st->png, compressionLevel);
    // The colour type must match the rows: four bytes per pixel with alpha, three without.
    // ImgSave_Png derives both from the same hasAlpha.
    png_set_IHDR(st->png, st->info, static_cast<png_uint_32>(image->Width), static_cast<png_uint_32>(image->Height), 8,
                 hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(st->png, st->info);
    png_write_image(st->png, st->rows);
    png_write_end(st->png, nullptr);
    return 0;
}

bool ImageWritable(const BASEIMAGE* image) {
    return image != nullptr && image->Width > 0 && image->Height > 0 && image->Pixels != nullptr;
}

}  // namespace

// Writes the image as a JPEG. The wide path wins, and the narrow one is converted only when there
// is no wide one. Alpha is not stored.
int ImgSave_Jpeg(const char16_t* widePath, const char* narrowPath, BASEIMAGE* image, int quality, int /*reserved*/) {
    const WidePath converted(widePath == nullptr ? narrowPath : nullptr);
    const char16_t* path = widePath != nullptr ? widePath : converted.get();
    if (path == nullptr || !ImageWritable(image)) return -1;
    auto* st = static_cast<JpegWriteState*>(ALLOC_TAGGED_ZEROED(sizeof(JpegWriteState)));
    if (st == nullptr) return -1;
    st->file.handle = CreateOutputFile(path);
    if (st->file.handle == nullptr) {
        FreeTagged(st);
        return -1;
    }
    st->info.err = jpeg_std_error(&st->error.manager);
    st->error.manager.error_exit = JpegErrorExit;
    st->error.manager.output_message = JpegQuietMessage;
    st->height = image->Height;
    st->rows = MakeRows(image, 3);
    // The jump point lies in JpegWrite, so an error jump does not cross this frame, which holds
    // the converted path.
    int result = st->rows == nullptr ? -1 : JpegWrite(st, image, quality);
    if (result == 0 && st->file.failed) result = -1;
    // The file is kept only if everything worked. Closing reports failure with 0, the reverse of
    // the writers, so that case is turned into -1.
    if (result != 0) DiscardOutputFile(st->file.handle);
    else if (CloseOutputFile(st->file.handle) == 0) result = -1;
    FreeRows(st->rows, st->height);
    FreeTagged(st);
    return result;
}

// Writes the image as a PNG, with an alpha channel when the image's format has alpha bits. Setup
// steps hang on one another: if one fails, the later ones are skipped, result keeps its -1 and the
// common clean-up below still runs.
int ImgSave_Png(const char16_t* widePath, const char* narrowPath, BASEIMAGE* image, int compressionLevel) {
    const WidePath converted(widePath == nullptr ? narrowPath : nullptr);
    const char16_t* path = widePath != nullptr ? widePath : converted.get();
    if (path == nullptr || !ImageWritable(image)) return -1;
    const int hasAlpha = image->Format.AlphaBits != 0 ? 1 : 0;
    auto* st = static_cast<PngWriteState*>(ALLOC_TAGGED_ZEROED(sizeof(PngWriteState)));
    if (st == nullptr) return -1;
    st->file.handle = CreateOutputFile(path);
    if (st->file.handle == nullptr) {
        FreeTagged(st);
        return -1;
    }
    int result = -1;
    st->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorJump, PngQuietWarning);
    if (st->png != nullptr) st->info = png_create_info_struct(st->png);
    if (st->info != nullptr) {
        st->rows = MakeRows(image, hasAlpha ? 4 : 3);
        if (st->rows != nullptr) result = PngWrite(st, image, compressionLevel, hasAlpha);
    }
    // PngWrite leaves the encoder alive on success and on error, so it is destroyed here; the info
    // pointer is passed only if that struct was made.
    if (st->png != nullptr) png_destroy_write_struct(&st->png, st->info != nullptr ? &st->info : nullptr);
    if (result == 0 && st->file.failed) result = -1;
    if (result != 0) DiscardOutputFile(st->file.handle);
    else if (CloseOutputFile(st->file.handle) == 0) result = -1;
    // The rows may be null here if setup stopped early, which FreeRows accepts.
    FreeRows(st->rows, image->Height);
    FreeTagged(st);
    return result;
}

}  // namespace VoDov
