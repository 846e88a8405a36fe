// Makes the launcher's interface sounds for the built-in resource tree at build time: short
// chimes of our own, encoded as Ogg Vorbis with vorbisenc, under <out>/<product>/<Name>.ogg and
// listed in <out>/sounds.qrc.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Sample rate in Hz, shared by the encoder setup, the frame count and the time step in Sample, so
// the three cannot drift apart.
constexpr long kRate = 22050;

struct Chime {
    const char* name;
    double seconds;
    double pitch;  // Hz of the first partial
    double sweep;  // pitch change over the sound, in Hz
};

const Chime kChimes[] = {
    {"Startup", 1.2, 392.0, 196.0},        {"Eula", 0.5, 523.3, 0.0},
    {"BeginInstall", 0.9, 440.0, 220.0},   {"InstallFailed", 0.8, 330.0, -110.0},
    {"PageLink", 0.15, 880.0, 0.0},        {"ExternalLink", 0.2, 660.0, 110.0},
    {"Hover", 0.06, 1320.0, 0.0},          {"PlayButton", 0.7, 587.3, 293.7},
    {"BuildOptimized", 0.6, 493.9, 246.9},
};

// Appends one Ogg page, whose header and body lie in separate buffers. Both belong to the stream
// state and last only until its next call, so they are copied out at once.
void AppendPage(std::vector<unsigned char>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Computes sample i of the chime at time i / kRate. The attack rises over 5 ms, so at 2.5 ms the
// gain is half, and the decay is down to exp(-4), about 0.018, at the end. Starting from zero
// avoids a click. The two partials add up to at most 1.3, so the output stays within 0.35 * 1.3 =
// 0.455 and cannot clip.
float Sample(const Chime& chime, long i) {
    const double t = double(i) / kRate;
    const double length = chime.seconds;
    const double pitch = chime.pitch + chime.sweep * (t / length);
    // A quick attack and an exponential decay, with one soft overtone.
    const double envelope = std::min(1.0, t / 0.005) * std::exp(-4.0 * t / length);
    return float(0.35 * envelope * (std::sin(2 * M_PI * pitch * t) + 0.3 * std::sin(4 * M_PI * pitch * t)));
}

// Appends a whole mono Ogg Vorbis stream to out. It returns false only when the encoder refuses
// the settings, before anything is appended.
bool Encode(const Chime& chime, int serial, std::vector<unsigned char>& out) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, kRate, 0.4f) != 0) {
        vorbis_info_clear(&vi);
        return false;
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
    // Flushing ends the header pages here, since Vorbis requires the audio to begin on a fresh
    // page.
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) AppendPage(out, page);

    const long frames = long(chime.seconds * kRate);
    long done = 0;
    bool eos = false;
    while (!eos) {
        // Feeds blocks of up to 1024 samples: 0.5 s is 11025 frames, so ten full blocks and one of
        // 785. After that n is 0.
        const long n = std::min(1024L, frames - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (long i = 0; i < n; ++i) buffer[0][i] = Sample(chime, done + i);
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        } else {
            // Writing zero samples tells the encoder that the input is over. Only then does it
            // mark a last packet, whose page sets eos and ends the outer loop.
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
    // The states are cleared in reverse order of their making. The info goes last because the
    // others refer to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // The list grows under a temporary name, so a run that stops at a failed chime leaves an
    // earlier sounds.qrc as it was.
    std::ofstream qrc(out / "sounds.qrc.part");
    qrc << "<RCC>\n";
    int serial = 1;
    for (const Chime& chime : kChimes) {
        std::vector<unsigned char> data;
        if (!Encode(chime, serial++, data)) {
            std::fprintf(stderr, "cannot encode %s\n", chime.name);
            return 1;
        }
        // TX2 and DRV ship the interface sounds.
        for (const char* product : {"tx2", "drv"}) {
            std::filesystem::create_directories(out / product);
            const std::filesystem::path file = out / product / (std::string(chime.name) + ".ogg");
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
            qrc << "<qresource prefix=\"/" << product << "\"><file alias=\"" << chime.name << ".ogg\">"
                << file.string() << "</file></qresource>\n";
        }
    }
    qrc << "</RCC>\n";
    qrc.close();
    std::filesystem::rename(out / "sounds.qrc.part", out / "sounds.qrc");
    return qrc ? 0 : 1;
}
