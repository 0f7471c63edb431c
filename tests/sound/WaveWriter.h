// Builds WAVE file images for the sound tests: RIFF or RF64, any format tag,
// a "fmt " chunk of 16 or 18 bytes (or a claimed size), extra chunks before
// and after the data.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace SoundFixture {

struct WaveShape {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint16_t blockAlign = 0;  // 0: channels x bits / 8
    uint32_t fmtSize = 18;    // 16 writes no extra-size field
    uint32_t fmtClaim = 0;    // a "fmt " size to claim instead of the written one
    bool rf64 = false;
    int64_t dataClaim = -1;   // a data size to claim instead of the bytes given
    std::vector<uint8_t> data;
    std::vector<uint8_t> before;  // chunks between "fmt " and "data"
    std::vector<uint8_t> after;   // chunks after the data
};

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
inline void PutId(std::vector<uint8_t>& v, const char* id) { v.insert(v.end(), id, id + 4); }

inline std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> v;
    PutId(v, id);
    Put32(v, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    if (body.size() & 1) v.push_back(0);
    return v;
}

// A "smpl" chunk with one loop [start, end], or only its 36-byte head.
inline std::vector<uint8_t> SampleChunk(uint32_t start, uint32_t end, bool withLoop = true) {
    std::vector<uint8_t> body(36, 0);
    if (withLoop) {
        body[28] = 1;  // loop count
        std::vector<uint8_t> loop(24, 0);
        for (int i = 0; i < 4; ++i) {
            loop[8 + i] = static_cast<uint8_t>(start >> (8 * i));
            loop[12 + i] = static_cast<uint8_t>(end >> (8 * i));
        }
        body.insert(body.end(), loop.begin(), loop.end());
    }
    return Chunk("smpl", body);
}

inline std::vector<uint8_t> BuildWave(const WaveShape& s) {
    uint16_t block = s.blockAlign != 0 ? s.blockAlign : static_cast<uint16_t>(s.channels * s.bits / 8);
    std::vector<uint8_t> fmt;
    Put16(fmt, s.formatTag);
    Put16(fmt, s.channels);
    Put32(fmt, s.rate);
    Put32(fmt, s.rate * block);
    Put16(fmt, block);
    Put16(fmt, s.bits);
    if (s.fmtSize >= 18) Put16(fmt, 0);
    while (fmt.size() < s.fmtSize) fmt.push_back(0);

    std::vector<uint8_t> body;
    PutId(body, "WAVE");
    if (s.rf64) {
        std::vector<uint8_t> ds64;
        Put32(ds64, 0xFFFFFFFF);
        Put32(ds64, 0);
        uint64_t size = s.dataClaim >= 0 ? static_cast<uint64_t>(s.dataClaim) : s.data.size();
        Put32(ds64, static_cast<uint32_t>(size));
        Put32(ds64, static_cast<uint32_t>(size >> 32));
        Put32(ds64, 0);
        Put32(ds64, 0);
        Put32(ds64, 0);
        auto c = Chunk("ds64", ds64);
        body.insert(body.end(), c.begin(), c.end());
    }
    {
        std::vector<uint8_t> c;
        PutId(c, "fmt ");
        Put32(c, s.fmtClaim != 0 ? s.fmtClaim : static_cast<uint32_t>(fmt.size()));
        c.insert(c.end(), fmt.begin(), fmt.end());
        body.insert(body.end(), c.begin(), c.end());
    }
    body.insert(body.end(), s.before.begin(), s.before.end());
    PutId(body, "data");
    uint32_t claim = s.rf64 ? 0xFFFFFFFF
                            : (s.dataClaim >= 0 ? static_cast<uint32_t>(s.dataClaim) : static_cast<uint32_t>(s.data.size()));
    Put32(body, claim);
    body.insert(body.end(), s.data.begin(), s.data.end());
    if (s.data.size() & 1) body.push_back(0);
    body.insert(body.end(), s.after.begin(), s.after.end());

    std::vector<uint8_t> file;
    PutId(file, s.rf64 ? "RF64" : "RIFF");
    Put32(file, s.rf64 ? 0xFFFFFFFF : static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

inline std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> v;
    for (int16_t x : samples) Put16(v, static_cast<uint16_t>(x));
    return v;
}

inline std::vector<uint8_t> Float32(const std::vector<float>& samples) {
    std::vector<uint8_t> v(samples.size() * 4);
    std::memcpy(v.data(), samples.data(), v.size());
    return v;
}

}  // namespace SoundFixture
