// What a monitor's channel tells whoever owns it: a message for the user, or
// the steps of a long wait (its dialog, text and progress). The channel only
// reports; its owner decides how to show it (the window's message boxes and
// wait dialog, the command-line tool's stderr). Every notice names the channel
// it comes from, so an owner of several monitors can tell them apart.
#pragma once

#include <functional>
#include <string>
#include <utility>

class CMonitorChannel;
class CUserInterface;

struct ChannelNotice {
    enum class Kind {
        Message,       // text: a plain message for the user
        WaitBegin,     // title, text: a wait starts
        WaitText,      // text: what the wait is doing now
        WaitProgress,  // percent: 0..100
        WaitEnd,       // the wait is over
    };
    const CMonitorChannel* source = nullptr;  // null: no monitor (the dongle itself)
    Kind kind = Kind::Message;
    std::string text;
    std::string title;
    int percent = 0;

    static ChannelNotice Message(std::string text) {
        return {nullptr, Kind::Message, std::move(text), {}, 0};
    }
    static ChannelNotice WaitBegin(std::string title, std::string text) {
        return {nullptr, Kind::WaitBegin, std::move(text), std::move(title), 0};
    }
    static ChannelNotice WaitText(std::string text) {
        return {nullptr, Kind::WaitText, std::move(text), {}, 0};
    }
    static ChannelNotice WaitProgress(int percent) {
        return {nullptr, Kind::WaitProgress, {}, {}, percent};
    }
    static ChannelNotice WaitEnd() { return {nullptr, Kind::WaitEnd, {}, {}, 0}; }
};

// Called on the thread that reports (a worker, a reader, the owner's own).
using NoticeSink = std::function<void(const ChannelNotice&)>;

// Shows a notice on a user interface: a message box, or the wait dialog.
void ShowNotice(CUserInterface& ui, const ChannelNotice& notice);
