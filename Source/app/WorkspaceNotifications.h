#pragma once

#include "social/NotificationCenter.h"
#include "social/NotificationSocket.h"

class MainComponent;

/** Connects the notification socket and its notices to the workspace: the status line, the top
    bar's live-share handlers, the comment manager, the invitations panel and the acceptance step. */
struct WorkspaceNotifications
{
    static NotificationSocket::Handlers makeSocketHandlers (MainComponent& workspace, NotificationCenter& center);
    static NotificationCenter::Hooks makeCenterHooks (MainComponent& workspace);

    /** The notification socket is back after a loss: the friend list, the shown invitation and
        friend-request lists and the open project's comments are read again. */
    static void readAgainAfterOutage (MainComponent& workspace);
};
