// Every reply parser of the monitor link fed with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CMonitorChannel channel;
    channel.ParseIdentification(text);
    channel.ParseRegisterDump(text);
    channel.ParseMonoboxSettings(text);
    channel.ParseHeadData(text);
    for (const char* command : {"*GAS", "*GAN", "*GAT", "*GUO", "*GUM", "*GEF", "*F01", "*STQ"})
        ApplySettingsReply(channel, command, text);
    return 0;
}
