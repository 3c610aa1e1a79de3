/*
 * Sets AudioCodec up with 64000 and -1 and reports CodecOpus as its type.
 */
#pragma once

#include "AudioCodec.h"

/** The "Opus" frame layout. */
class OpusCodec : public AudioCodec
{
public:
    OpusCodec() : AudioCodec (64000, -1) {}

    AudioCodecType getCodecType() const override { return CodecOpus; }
};
