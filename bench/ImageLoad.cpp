// PNG loading from memory: LoadBaseImageFromSource (the whole reader chain,
// BMP and JPEG refusing first) against libpng's simplified API decoding the
// same bytes to BGRA with png_image_finish_read. The set: the PNG fixtures and
// up to 400 icons of the installed icon themes.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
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

}  // namespace
