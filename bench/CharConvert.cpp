// ConvertString from Shift-JIS (932) to UTF-16 against glibc's iconv on the
// same text, in one run.
#include "Source/Library/Main/DxChar.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace {

// Mixed Japanese game text: kanji, kana, half-width kana, ASCII and symbols,
// repeated to about 64 KiB of Shift-JIS.
const std::string& ShiftJisText() {
    static const std::string text = [] {
        const char* utf8 =
            "「勇者よ、よくぞ来た！」王様は言った。The quest begins at level 1. "
            "ﾊﾝｶｸｶﾅもあります～♪　宝箱を開けた：ポーション×3、エーテル×1。\n";
        std::string unit(4096, '\0');
        const size_t bytes = VoDov::ConvertString(utf8, -1, VoDov::CharFormatUtf8, unit.data(), unit.size(),
                                                  VoDov::CharFormatShiftJis);
        // The returned count includes the terminator. Left in, it would end up inside the repeated
        // text, and the -1 length below would stop ConvertString at the first one.
        unit.resize(bytes - 1);
        // Whole units are appended, so no two-byte character is split; the length passes 64 KiB by
        // less than one unit.
        std::string text;
        while (text.size() < 64 * 1024) text += unit;
        return text;
    }();
    return text;
}

void ConvertString932ToUtf16(benchmark::State& state) {
    const std::string& text = ShiftJisText();
    // No Shift-JIS character gives more UTF-16 units than it has bytes, so one unit per byte plus
    // the terminator is room enough.
    std::vector<char16_t> out(text.size() + 1);
    for (auto _ : state) {
        const size_t bytes = VoDov::ConvertString(text.c_str(), -1, VoDov::CharFormatShiftJis, out.data(),
                                                  out.size() * sizeof(char16_t), VoDov::CharFormatUtf16Le);
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(ConvertString932ToUtf16);

void Iconv932ToUtf16(benchmark::State& state) {
    const std::string& text = ShiftJisText();
    std::vector<char16_t> out(text.size() + 1);
    iconv_t handle = iconv_open("UTF-16LE", "CP932");
    // iconv_open signals failure with -1 cast to the handle type, not with null.
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state) {
        // Puts the descriptor back in its initial state, so each pass starts alike.
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        // iconv moves both pointers and counts down both sizes, so all four are set again for each
        // pass. The cast only satisfies the signature; the input isn't written.
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size() + 1;  // with the terminator, as ConvertString writes one
        char* outPtr = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size() * sizeof(char16_t);
        const size_t result = iconv(handle, &in, &inLeft, &outPtr, &outLeft);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    iconv_close(handle);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(Iconv932ToUtf16);

}  // namespace
