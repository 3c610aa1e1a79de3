/*
 * Sets AudioCodec up with 32000 and 3 and reports CodecSatin as its type.
 */
#pragma once

#include "AudioCodec.h"

/** The "Satin" frame layout. */
class SatinCodec : public AudioCodec
{
public:
    SatinCodec() : AudioCodec (32000, 3) {}

    AudioCodecType getCodecType() const override { return CodecSatin; }
};
