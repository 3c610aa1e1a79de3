# The files of Source/plugins (VST3 hosting: catalogue, engine, integration and chain window), one class per line.
set (LUMIVARD_FOLDER_SOURCES
    GuardedPluginParameters.h GuardedPluginParameters.cpp
    MultiplayerSession.h MultiplayerSession.cpp
    PluginEditMessages.h
    PluginHost.h PluginHost.cpp
    PluginParameterListener.h PluginParameterListener.cpp
    PluginSlot.h
    RetiredPlugins.h RetiredPlugins.cpp
    SessionAudioEngine.h SessionAudioEngine.cpp
    SessionTrack.h SessionTrack.cpp
    SlotProcessor.h SlotProcessor.cpp
    VSTIntegrationManager.h VSTIntegrationManager.cpp VSTIntegrationManagerSection.cpp
    VSTPluginChainDialog.h VSTPluginChainDialog.cpp)
