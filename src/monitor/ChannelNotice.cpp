/*
 * Turns a notice into one user-interface call chosen by its kind, passing only the fields that
 * kind fills; the notice's source is ignored, so an owner of several monitors must tell them apart
 * beforehand.
 */
#include "monitor/ChannelNotice.h"

#include "platform/UserInterface.h"

void ShowNotice(CUserInterface& ui, const ChannelNotice& notice) {
    switch (notice.kind) {
        case ChannelNotice::Kind::Message:
            ui.MessageBox(notice.text);
            break;
        case ChannelNotice::Kind::WaitBegin:
            ui.WaitBegin(notice.title, notice.text);
            break;
        case ChannelNotice::Kind::WaitText:
            ui.WaitSetText(notice.text);
            break;
        case ChannelNotice::Kind::WaitProgress:
            ui.WaitSetProgress(notice.percent);
            break;
        case ChannelNotice::Kind::WaitEnd:
            ui.WaitEnd();
            break;
    }
}
