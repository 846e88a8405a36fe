// Test support: encodes a short tone as an Ogg Vorbis stream with vorbisenc,
// and decodes any stream with a bare ov_read loop as the reference for WAV
// sample bytes. Link vorbisenc and vorbisfile.
#pragma once

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Shared/OggConverter/OggConverter.h"

namespace OggTest {

inline void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// `frames` samples per channel of a tone, one Ogg stream with the given serial number.
inline std::vector<uint8_t> EncodeTone(int channels, long rate, long frames, int serial = 1) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.1f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) AppendPage(out, page);

    const long step = 1024;
    long done = 0;
    bool eos = false;
    while (!eos) {
        const long n = frames - done < step ? frames - done : step;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (long i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const double t = double(done + i) / double(rate);
                    buffer[c][i] = float(0.4 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * t));
                }
            }
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// The sample bytes of a bare ov_read loop over the stream (no header).
inline std::vector<uint8_t> PlainLoopSamples(const std::vector<uint8_t>& ogg) {
    std::vector<uint8_t> pcm;
    MemoryOggSource source{ogg.data(), uint32_t(ogg.size()), 0};
    ov_callbacks callbacks{MemoryOggRead, MemoryOggSeek, MemoryOggClose, MemoryOggTell};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) return pcm;
    // The library starts a chained stream at its last link.
    if (ov_streams(&file) > 1) ov_raw_seek(&file, 0);
    char buffer[4096];
    int section = 0;
    long n;
    while ((n = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section)) > 0)
        pcm.insert(pcm.end(), buffer, buffer + n);
    ov_clear(&file);
    return pcm;
}

inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace OggTest
