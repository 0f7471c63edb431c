// PNG loading from memory: LoadBaseImageFromSource (the whole reader chain,
// BMP and JPEG refusing first) against libpng's simplified API decoding the
// same bytes to BGRA with png_image_finish_read, and zlib's whole-stream
// inflate of the same data as the bound of both. The set: the PNG fixtures
// and up to 400 icons of the installed icon themes.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Source/Library/Main/DxImageLoad.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::vector<Bytes>& Files() {
    static const std::vector<Bytes> files = [] {
        std::vector<Bytes> out;
        namespace fs = std::filesystem;
        const fs::path here = fs::path(__FILE__).parent_path();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(here / "../tests/imgload/corpus/png", ec))
            out.push_back(ReadFile(e.path()));
        std::vector<fs::path> icons;
        for (auto it = fs::recursive_directory_iterator("/usr/share/icons", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().extension() == ".png") icons.push_back(it->path());
        }
        std::sort(icons.begin(), icons.end());
        for (size_t i = 0; i < icons.size() && i < 400; ++i) out.push_back(ReadFile(icons[i]));
        return out;
    }();
    return files;
}

void LoadBaseImage(benchmark::State& state) {
    VoDov::StartBaseImageSystem();
    VoDov::ImageLoadParams params;
    VoDov::InitLoadImageParams(&params, 0);
    size_t bytes = 0;
    for (auto _ : state) {
        for (const Bytes& f : Files()) {
            VoDov::BASEIMAGE image{};
            if (VoDov::LoadBaseImageFromSource(&params, nullptr, f.data(), f.size(), 1, 0, 0, 0, &image, nullptr,
                                               nullptr) == 0) {
                benchmark::DoNotOptimize(image.Pixels);
                VoDov::FreeImageBuffer(&image);
            }
            bytes += f.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(LoadBaseImage)->Unit(benchmark::kMillisecond);

void LibpngSimplified(benchmark::State& state) {
    size_t bytes = 0;
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        for (const Bytes& f : Files()) {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            if (png_image_begin_read_from_memory(&image, f.data(), f.size())) {
                image.format = PNG_FORMAT_BGRA;
                buffer.resize(PNG_IMAGE_SIZE(image));
                png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr);
                benchmark::DoNotOptimize(buffer.data());
            }
            png_image_free(&image);
            bytes += f.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(LibpngSimplified)->Unit(benchmark::kMillisecond);

// What bounds both: the same files' compressed image data inflated by zlib
// in one call per file into a block of the decoded size, with every chunk's
// CRC and the stream's Adler-32 checked as the readers check them, and
// nothing else (no rows, filters or conversions). Both readers above hand
// zlib one row at a time, below the size its fast inner loop needs.
void Bound_ZlibWholeStreams(benchmark::State& state) {
    std::vector<uint8_t> compressed, decoded;
    size_t bytes = 0;
    auto be32 = [](const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    };
    for (auto _ : state) {
        for (const Bytes& f : Files()) {
            bytes += f.size();
            compressed.clear();
            size_t at = 8;
            uint64_t rowBytes = 0, height = 0;
            bool crcGood = true;
            while (f.size() - at >= 12) {
                const uint32_t length = be32(f.data() + at);
                if (length > f.size() - at - 12) break;
                const uint8_t* type = f.data() + at + 4;
                const uint8_t* data = type + 4;
                crcGood = crcGood && crc32(crc32(0, type, 4), data, length) == be32(data + length);
                if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
                    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
                    const uint64_t width = be32(data), depth = data[8], colour = data[9] < 7 ? data[9] : 0;
                    height = be32(data + 4);
                    rowBytes = (width * static_cast<uint64_t>(channels[colour]) * depth + 7) / 8 + 1;
                } else if (std::memcmp(type, "IDAT", 4) == 0) {
                    compressed.insert(compressed.end(), data, data + length);
                }
                at += 12 + static_cast<size_t>(length);
            }
            // Interlaced images take a little more: room for twice the rows.
            decoded.resize(static_cast<size_t>(std::min<uint64_t>(rowBytes * height * 2 + 64, uint64_t{1} << 28)));
            z_stream z{};
            if (!crcGood || inflateInit(&z) != Z_OK) continue;
            z.next_in = compressed.data();
            z.avail_in = static_cast<uInt>(compressed.size());
            z.next_out = decoded.data();
            z.avail_out = static_cast<uInt>(decoded.size());
            benchmark::DoNotOptimize(inflate(&z, Z_FINISH));
            inflateEnd(&z);
            benchmark::DoNotOptimize(decoded.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(Bound_ZlibWholeStreams)->Unit(benchmark::kMillisecond);

}  // namespace
