# The files of Source/audio (playback, the synthesiser, the built-in effects, export and codecs), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    AudioCodec.h AudioCodec.cpp
    AudioCodecManager.h AudioCodecManager.cpp
    AudioDecCodec.h
    AudioExportController.h AudioExportController.cpp
    AudioExportRenderer.h AudioExportRenderer.cpp
    AudioExportThread.h AudioExportThread.cpp
    AudioExportType.h
    AudioPlaybackManager.h AudioPlaybackManager.cpp
    AudioPlaybackManagerMidi.cpp
    AudioPlaybackManagerMixer.cpp
    AudioPlaybackManagerSchedule.cpp
    MidiSenderThread.h MidiSenderThread.cpp
    OpusCodec.h
    PianoAudioSource.h PianoAudioSource.cpp
    PlaybackStage.h
    PlaybackTempo.h
    SatinCodec.h
    SmoothAudioSource.h SmoothAudioSource.cpp
    StreamCodecCodec.h
    SuperSynth.h SuperSynth.cpp
    SuperSynthAudioSource.h SuperSynthAudioSource.cpp
    SuperSynthEnvelope.h SuperSynthEnvelope.cpp
    SuperSynthVoice.h SuperSynthVoice.cpp
    effects/BuiltinEffect.h effects/BuiltinEffect.cpp
    effects/CompressorPlugin.h effects/CompressorPlugin.cpp
    effects/DelayPlugin.h effects/DelayPlugin.cpp
    effects/GainPlugin.h effects/GainPlugin.cpp
    effects/LowPassFilterPlugin.h effects/LowPassFilterPlugin.cpp
    effects/PluginChain.h effects/PluginChain.cpp
    effects/PluginChainStore.h effects/PluginChainStore.cpp
    effects/PluginInterface.h
    effects/PluginManager.h effects/PluginManager.cpp
    effects/PluginSandbox.h effects/PluginSandbox.cpp
    effects/ReverbPlugin.h effects/ReverbPlugin.cpp
    effects/ui/PluginBrowserDialog.h effects/ui/PluginBrowserDialog.cpp
    effects/ui/PluginChainManagerDialog.h effects/ui/PluginChainManagerDialog.cpp
    effects/ui/PluginEditorPanel.h effects/ui/PluginEditorPanel.cpp
    effects/ui/PluginKnob.h effects/ui/PluginKnob.cpp
    effects/ui/PluginSlider.h effects/ui/PluginSlider.cpp
    effects/ui/PluginWindow.h effects/ui/PluginWindow.cpp)
