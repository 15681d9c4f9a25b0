#pragma once
// The synchronous codecs by codec type: the RTP receiver asks for a decoder
// and the compressed sender for an encoder when a compressed stream starts.
// "OPUS", "CompressedPCM" and "G726" have real codecs; "MP2" and "MP3" get
// stand-ins that accept any set-up and produce nothing; every other type
// (the PCM types, "AAC", "AC3", "AC_OTHER", anything unknown) gives an empty
// pointer, which means the type is not supported. The codec comes without
// set-up: the caller's next call is Setup.
// Thread contract: any thread.

#include <memory>

#include "codecs/sync/audio_stream_decoder_sync.h"
#include "codecs/sync/audio_stream_encoder_sync.h"
#include "media/format/audio_codec_type.h"

namespace media {

std::shared_ptr<IAudioStreamDecoderSync> CreateAudioStreamDecoderSync(AudioCodecType type);
std::shared_ptr<IAudioStreamEncoderSync> CreateAudioStreamEncoderSync(AudioCodecType type);

}  // namespace media
