// The main frame's intake without a window: the frame bus, the dispatch of
// its messages and the transport dispatch that turns received lines into
// values, as the desktop application and the command-line tool set them up.
#pragma once

#include "app/core/FrameDispatch.h"
#include "app/core/TransportDispatch.h"
#include "platform/FrameBus.h"

struct CFuzzFrame {
    CFrameBus bus;
    CFrameDispatch dispatch;
    CTransportDispatch transport{dispatch};
    CFuzzFrame() {
        dispatch.Install(bus);
        transport.Install();
    }
};
