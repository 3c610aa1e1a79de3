/*
 * Passes 32000 and 1 to the AudioCodec constructor and reports CodecStreamCodec as its type.
 */
#pragma once

#include "AudioCodec.h"

/** The "StreamCodec" frame layout. */
class StreamCodecCodec : public AudioCodec
{
public:
    StreamCodecCodec() : AudioCodec (32000, 1) {}

    AudioCodecType getCodecType() const override { return CodecStreamCodec; }
};
