/*
 * Frames audio in the shared layout, marked by tag byte 2.
 */
#pragma once

#include "AudioCodec.h"

/** The "AudioDec" frame layout. */
class AudioDecCodec : public AudioCodec
{
public:
    AudioDecCodec() : AudioCodec (32000, 2) {}

    AudioCodecType getCodecType() const override { return CodecAudioDec; }
};
