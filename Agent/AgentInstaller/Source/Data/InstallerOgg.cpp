/*
 * Turns the shared Ogg decoder's result into an installer status. The decoder writes the WAV bytes
 * straight into the caller's vector, and its failure kind then selects a localized message that
 * carries the decoder's own numbers. Success returns from inside the switch, so the code after it
 * handles failures only.
 */
#include "Agent/AgentInstaller/Source/Data/InstallerOgg.h"

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Shared/OggConverter/OggConverter.h"

InstallerStatus InstallerDecompressOgg(const uint8_t* data, uint32_t length, std::vector<uint8_t>& output) {
    // The meaning of r.value depends on r.failure: a library return code for Open and Read, a
    // channel count for Channels, and the first of two differing values in the NotConstant cases,
    // where r.other is the second.
    const OggDecodeResult r = DecodeOggVorbisToWavDetailed(data, length, output);
    std::string message;
    switch (r.failure) {
        case OggFailure::None:
            return InstallerStatus::Ok();
        case OggFailure::Open:
            message = InstallerUtil::FormatLocalized(
                "Couldn't decompress Ogg data: ov_open_callbacks=%d. {ContactTechSupport} "
                "(InstallerDecompressOgg)",
                r.value);
            break;
        case OggFailure::NoInfo:
            message = InstallerUtil::FormatLocalized(
                "Couldn't decompress Ogg data: ov_info=NULL. {ContactTechSupport} (InstallerDecompressOgg)");
            break;
        case OggFailure::Channels:
            message = InstallerUtil::FormatLocalized(
                "Couldn't decompress Ogg data: channels=%d. {ContactTechSupport} (InstallerDecompressOgg)",
                r.value);
            break;
        case OggFailure::Read:
            message = InstallerUtil::FormatLocalized(
                "Couldn't decompress Ogg data: ov_read=%d. {ContactTechSupport} (InstallerDecompressOgg)",
                r.value);
            break;
        case OggFailure::RateNotConstant:
            // A stream that starts at 22050 Hz and goes on at 44100 Hz reports "22050:44100".
            message = InstallerUtil::FormatLocalized(
                "Couldn't decompress Ogg data: sample rate not constant, %d:%d. {ContactTechSupport} "
                "(InstallerDecompressOgg)",
                r.value, r.other);
            break;
        case OggFailure::ChannelsNotConstant:
            message = InstallerUtil::FormatLocalized(
                "Couldn't decompress Ogg data: channel count not constant, %d:%d. {ContactTechSupport} "
                "(InstallerDecompressOgg)",
                r.value, r.other);
            break;
        // RIFF/WAV stores its sizes in 32-bit fields, which sets the 4 GB limit.
        case OggFailure::TooLarge:
            message = InstallerUtil::FormatLocalized(
                "Couldn't decompress Ogg data: WAV size exceeds 4 GB. {ContactTechSupport} "
                "(InstallerDecompressOgg)");
            break;
    }
    // Every failure kind shares one code and severity, so only the message text tells them apart.
    return InstallerStatus::Error(message, {kCodeFileFailure, {}});
}
