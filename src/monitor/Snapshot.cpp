/*
 * Keeps a channel's settings in one snapshot file per head name and brings them back into the
 * channel and the monitor. Saving captures four parts (channel, acquisition, statistics, display),
 * packs them in that order into one archive and replaces the file in one call. Loading runs the
 * other way, but parses and checks the whole file against the connected head before the stream is
 * stopped and the first field changes. Only the channel part sends commands of its own, paced by
 * pauses; the acquisition and statistics parts are plain field copies under the processing lock.
 * Save, load and refresh each finish with a pause and the *CAU command. The index-based functions
 * at the end work on g_channels and wrap the ones that take a channel.
 */
#include "monitor/Snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "monitor/Archive.h"
#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"
#include "monitor/SettingLimits.h"
#include "platform/AppData.h"
#include "platform/ReplaceFile.h"

namespace {

FileWriteFunction g_snapshotWrite = nullptr;  // null: the system's

// For these families the range is stored as -1 whatever the registers hold, and a file for them
// with another range is refused.
bool IsWaterCooled(int family) { return family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ; }

// Reads at most kMaxSnapshotBytes. False when the file cannot be opened.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The buffer starts at the limit and shrinks to what was read. A file of exactly the limit and
    // a longer one both come back full, which is why the callers refuse a full buffer instead of
    // parsing what may be a cut file.
    bytes.resize(kMaxSnapshotBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return true;
}

// Whether bytes hold a whole snapshot of some monitor (with or without the
// MONOBOX block-1 float).
bool IsSnapshotBytes(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= kMaxSnapshotBytes) return false;
    // No channel is at hand to tell the layout, so both are tried, each with a fresh archive and
    // result. A layout counts only when it uses up the bytes exactly.
    for (const bool withAnalogFullScale : {false, true}) {
        CArchive ar(bytes);
        SnapshotFile file;
        ExchangeSnapshot(ar, file, withAnalogFullScale);
        if (!ar.Failed() && ar.Remaining() == 0 && !ar.NonBooleanSeen() &&
            IsPlausibleSnapshot(file))
            return true;
    }
    return false;
}

// A symbolic link at the snapshot's path is replaced by the new snapshot only
// when it points to a snapshot; a link to anything else (or to nothing) is
// refused, so that a save never stands in for a file that is not ours.
bool MayReplace(const std::string& path, std::string& failure) {
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. A path that does not exist yet,
    // as on a head's first save, and an ordinary file both pass here.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<uint8_t> bytes;
    // Opening follows the link, so a link to nothing fails to open and falls through to the
    // refusal.
    if (ReadFileBytes(path, bytes) && IsSnapshotBytes(bytes)) return true;
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(path, ec).string();
    failure = "Not saved: " + path + " is a symbolic link to " +
              (ec ? std::string("an unknown place") : target) +
              ", which is not a settings snapshot";
    return false;
}

// Looks at the first channel, not at the one being asked for. It gates the index-based save and
// refresh and the save of all channels; loads do not ask it.
bool EntryZeroConnected() { return !g_channels.empty() && g_channels[0]->IsConnected(); }

CMonitorChannel* ChannelAt(int index) {
    if (index < 0 || index >= static_cast<int>(g_channels.size())) return nullptr;
    return g_channels[static_cast<size_t>(index)];
}

}  // namespace

// Empty when there is no data folder, which LoadSnapshot takes as nothing to load. SaveSnapshot
// builds the same path itself because it also wants the reason for a missing folder.
std::string SnapshotPath(const CMonitorChannel& channel) {
    const std::string folder = GetAppDataFolder();
    if (folder.empty()) return {};
    return folder + SnapshotFileName(channel.GetHeadName());
}

// ---- block 1 ----

SnapshotChannelBlock CaptureChannelBlock(const CMonitorChannel& ch) {
    CRegisterImage& regs = const_cast<CRegisterImage&>(ch.m_regs);  // read only
    SnapshotChannelBlock b;
    // SerializeSettings refuses a block whose marker is not 1.
    b.nMarker = 1;
    b.nMode = ch.Mode().code;
    b.nFamily = ch.m_nFamily;
    b.fBeamDiameter = ch.m_fBeamDiameter;
    b.nHeadType = ch.m_nHeadType;
    b.nWavelength = ch.CurrentWavelength();
    // With automatic range off and register range 12, a head that is not water-cooled stores 12;
    // with automatic range on it stores -1, and the register value is not kept.
    b.nRange = (ch.m_bAutoScale || IsWaterCooled(ch.m_nFamily)) ? -1 : regs.m_nRange();
    b.bAutoScale = ch.m_bAutoScale;
    b.bAnticipation = ch.m_bAnticipation;
    b.bAttenuator = ch.m_bAttenuator;
    b.bTriggerAvailable = ch.m_bTriggerAvailable;
    b.fTriggerLevel = ch.m_fTriggerLevel;
    b.fMultiplier = ch.m_fMultiplier;
    b.fOffset = ch.m_fOffset;
    b.nRealTimeStyle = ch.m_nRealTimeStyle;
    b.bDeviceFilter = ch.m_bDeviceFilter;
    b.bSoftwareFilter = ch.m_bSoftwareFilter;
    b.fAnalogFullScale = regs.m_fAnalogFullScale();
    return b;
}

// Expects a block that has already been checked, since nothing is validated here. The fields are
// filled first, then the setters send them. The block's family and head type are not copied to the
// channel. Eight pauses of 500 ms make this last about 4 s, and MONOBOX has a ninth.
void ApplyChannelBlock(CMonitorChannel& ch, const SnapshotChannelBlock& b) {
    ch.m_bLoadedFromFile = true;
    ch.m_fBeamDiameter = b.fBeamDiameter;
    ch.m_bAutoScale = b.bAutoScale;
    ch.m_bAnticipation = b.bAnticipation;
    ch.m_bAttenuator = b.bAttenuator;
    ch.m_bTriggerAvailable = b.bTriggerAvailable;
    ch.m_fTriggerLevel = b.fTriggerLevel;
    ch.m_fMultiplier = b.fMultiplier;
    ch.m_fOffset = b.fOffset;
    ch.m_nRealTimeStyle = b.nRealTimeStyle;
    ch.m_bDeviceFilter = b.bDeviceFilter;
    ch.m_bSoftwareFilter = b.bSoftwareFilter;
    if (ch.m_nFamily == FAMILY_MONOBOX) {
        {
            // Held for the register write alone and released before the command and its pause, so
            // that whoever needs the processing lock does not wait through them.
            std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
            ch.m_regs.m_fAnalogFullScale() = b.fAnalogFullScale;
        }
        ch.SendCommand("*AOB" + FormatCommandNumber(b.fAnalogFullScale));
        ch.PauseAfter(PauseStep::SnapshotStep);
    }
    // Then the settings go to the monitor, one step every 500 ms.
    if (b.nMode != ch.Mode().code) ch.SetMeasureMode(b.nMode, true);
    ch.PauseAfter(PauseStep::SnapshotStep);
    if (b.bAutoScale) {
        ch.SetAutoScale(true);
    } else if (b.nRange >= 0) {
        // -1 without automatic range is what a water-cooled head stores: no range to send.
        ch.SetScale(b.nRange, true);
    }
    ch.PauseAfter(PauseStep::SnapshotStep);
    // From here the setters take the channel's fields filled above. Mode, range and wavelength
    // come straight from the block, because no field was filled for them.
    ch.SetAnticipation(ch.m_bAnticipation);
    ch.PauseAfter(PauseStep::SnapshotStep);
    ch.SetAttenuator(ch.m_bAttenuator ? 1 : 0);
    ch.PauseAfter(PauseStep::SnapshotStep);
    // The on/off states are not in the file but follow from the values: offset 0 means off, -0.5
    // means on. The multiplier below does the same around its neutral value 1.
    ch.m_bOffsetOn = ch.m_fOffset != 0.0f;
    ch.SetOffset(ch.m_fOffset);
    ch.PauseAfter(PauseStep::SnapshotStep);
    ch.m_bMultiplierOn = ch.m_fMultiplier != 1.0f;
    ch.SetMultiplier(ch.m_fMultiplier);
    ch.PauseAfter(PauseStep::SnapshotStep);
    ch.SetWavelength(b.nWavelength);
    ch.PauseAfter(PauseStep::SnapshotStep);
    ch.SetTriggerLevel(ch.m_fTriggerLevel);
    ch.PauseAfter(PauseStep::SnapshotStep);
}

// One function for both directions, covering the channel block only. Reading applies the block at
// once, before later blocks have been seen, so LoadSnapshot does not use it. A failed archive or a
// wrong marker returns false with the channel unchanged.
bool SerializeSettings(CMonitorChannel& channel, CArchive& ar) {
    // The analog full scale is in the data for MONOBOX only. Writer and reader must agree on this,
    // or everything after it is read from the wrong position.
    const bool withAnalog = channel.m_nFamily == FAMILY_MONOBOX;
    if (ar.IsStoring()) {
        SnapshotChannelBlock block = CaptureChannelBlock(channel);
        ExchangeChannelBlock(ar, block, withAnalog);
        channel.m_bLoadedFromFile = true;
        return true;
    }
    SnapshotChannelBlock block;
    ExchangeChannelBlock(ar, block, withAnalog);
    if (ar.Failed() || block.nMarker != 1) return false;
    ApplyChannelBlock(channel, block);
    return true;
}

// ---- blocks 2 and 3 ----

SnapshotAcquisitionBlock CaptureAcquisitionBlock(const CMonitorChannel& ch) {
    SnapshotAcquisitionBlock b;
    b.bEnergyTimeColumns = ch.m_bEnergyTimeColumns;
    b.bEnergyIndex = ch.m_bEnergyIndex;
    b.bEnergyDate = ch.m_bEnergyDate;
    b.bEnergySecond = ch.m_bEnergySecond;
    b.nEnergyReserved = ch.m_nEnergyReserved;
    b.bEnergyMeasurement = ch.m_bEnergyMeasurement;
    b.nPulseDecimation = ch.m_nPulseDecimation;
    b.nPulseTotal = ch.m_nPulseTotal;
    b.strEnergyFile = ch.m_strEnergyFile;
    b.bAcqTimeColumns = ch.m_bAcqTimeColumns;
    b.bAcqIndex = ch.m_bAcqIndex;
    b.bAcqDate = ch.m_bAcqDate;
    b.bAcqSecond = ch.m_bAcqSecond;
    b.nAcqReserved2 = ch.m_nAcqReserved2;
    // Read once, so that the four flags come from one value and no two can be true: Minute gives
    // false, true, false, false.
    const RateUnit unit = ch.m_rateUnit;
    b.bRatePerSecond = unit == RateUnit::Second;
    b.bRatePerMinute = unit == RateUnit::Minute;
    b.bRatePerHour = unit == RateUnit::Hour;
    b.bRatePerDay = unit == RateUnit::Day;
    b.bAcqMeasurement = ch.m_bAcqMeasurement;
    b.nAcqRate = ch.m_nAcqRate;
    b.nDays = ch.m_nAcqDays;
    b.nHours = ch.m_nAcqHours;
    b.nMinutes = ch.m_nAcqMinutes;
    b.nSeconds = ch.m_nAcqSeconds;
    b.strPowerFile = ch.m_strPowerFile;
    return b;
}

// No command goes out from here, so the lock can cover the whole copy without being held through a
// pause.
void ApplyAcquisitionBlock(CMonitorChannel& ch, const SnapshotAcquisitionBlock& b) {
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);  // the recorder reads them
    ch.m_bEnergyTimeColumns = b.bEnergyTimeColumns;
    ch.m_bEnergyIndex = b.bEnergyIndex;
    ch.m_bEnergyDate = b.bEnergyDate;
    ch.m_bEnergySecond = b.bEnergySecond;
    ch.m_nEnergyReserved = b.nEnergyReserved;
    ch.m_bEnergyMeasurement = b.bEnergyMeasurement;
    ch.m_nPulseDecimation = b.nPulseDecimation;
    ch.m_nPulseTotal = b.nPulseTotal;
    ch.m_strEnergyFile = b.strEnergyFile;
    ch.m_bAcqTimeColumns = b.bAcqTimeColumns;
    ch.m_bAcqIndex = b.bAcqIndex;
    ch.m_bAcqDate = b.bAcqDate;
    ch.m_bAcqSecond = b.bAcqSecond;
    ch.m_nAcqReserved2 = b.nAcqReserved2;
    ch.m_rateUnit = RateUnitOfFlags(b.bRatePerSecond, b.bRatePerMinute, b.bRatePerHour, b.bRatePerDay);
    ch.m_bAcqMeasurement = b.bAcqMeasurement;
    ch.m_nAcqRate = b.nAcqRate;
    ch.m_nAcqDays = b.nDays;
    ch.m_nAcqHours = b.nHours;
    ch.m_nAcqMinutes = b.nMinutes;
    ch.m_nAcqSeconds = b.nSeconds;
    ch.m_strPowerFile = b.strPowerFile;
}

SnapshotStatisticsBlock CaptureStatisticsBlock(const CMonitorChannel& ch) {
    SnapshotStatisticsBlock b;
    b.bPowerContinuous = ch.m_bStatPowerContinuous;
    b.bPowerSave = ch.m_bStatPowerSave;
    b.nDays = ch.m_nStatDays;
    b.nHours = ch.m_nStatHours;
    b.nMinutes = ch.m_nStatMinutes;
    b.nSeconds = ch.m_nStatSeconds;
    b.strPowerFile = ch.m_strStatPowerFile;
    b.bEnergyContinuous = ch.m_bStatEnergyContinuous;
    b.bEnergySave = ch.m_bStatEnergySave;
    b.nPulses = ch.m_nStatPulses;
    b.strEnergyFile = ch.m_strStatEnergyFile;
    return b;
}

void ApplyStatisticsBlock(CMonitorChannel& ch, const SnapshotStatisticsBlock& b) {
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);  // the recorder reads them
    ch.m_bStatPowerContinuous = b.bPowerContinuous;
    ch.m_bStatPowerSave = b.bPowerSave;
    ch.m_nStatDays = b.nDays;
    ch.m_nStatHours = b.nHours;
    ch.m_nStatMinutes = b.nMinutes;
    ch.m_nStatSeconds = b.nSeconds;
    ch.m_strStatPowerFile = b.strPowerFile;
    ch.m_bStatEnergyContinuous = b.bEnergyContinuous;
    ch.m_bStatEnergySave = b.bEnergySave;
    ch.m_nStatPulses = b.nPulses;
    ch.m_strStatEnergyFile = b.strEnergyFile;
}

// ---- save, load, refresh ----

bool SaveSnapshot(CMonitorChannel& channel, std::string* failure) {
    std::string why;
    const std::string folder = GetAppDataFolder(&why);
    const std::string path =
        folder.empty() ? std::string() : folder + SnapshotFileName(channel.GetHeadName());
    CArchive ar;
    // The blocks must be stored in the order in which ExchangeSnapshot reads them back: channel,
    // acquisition, statistics, display.
    SerializeSettings(channel, ar);
    SnapshotAcquisitionBlock acquisition = CaptureAcquisitionBlock(channel);
    SnapshotStatisticsBlock statistics = CaptureStatisticsBlock(channel);
    SnapshotDisplayBlocks display = CaptureDisplayBlocks(channel);
    ExchangeAcquisitionBlock(ar, acquisition);
    ExchangeStatisticsBlock(ar, statistics);
    ExchangeDisplayBlocks(ar, display);
    // The tests stop at the first failure, so `why` holds the reason from that step: the folder,
    // the link or the write. The link is examined before the file is replaced.
    if (path.empty() || !MayReplace(path, why) ||
        !ReplaceFileContents(path, ar.Bytes(), why, g_snapshotWrite)) {
        if (failure) *failure = why;
        return false;
    }
    channel.PauseAfter(PauseStep::SnapshotResume);
    channel.SendCommand("*CAU");
    return true;
}

// Applies to every later save of all channels, until it is set again; null goes back to the
// system's write.
void SetSnapshotWriteFunction(FileWriteFunction write) { g_snapshotWrite = write; }

bool IsSnapshotForChannel(const SnapshotFile& file, const CMonitorChannel& channel) {
    const SnapshotChannelBlock& c = file.channel;
    const int family = channel.m_nFamily;
    // Heads are detachable: a head's file may have been written by another family.
    if (c.nFamily != family) return false;
    // The limits follow the attenuator flag in the file, not the channel's present one, because
    // that flag is applied together with the wavelength.
    if (!WavelengthLimits(channel, c.bAttenuator).Contains(c.nWavelength)) return false;
    if (IsWaterCooled(family)) {
        if (c.nRange != -1) return false;
    } else if (!c.bAutoScale || c.nRange != -1) {
        // Only automatic range stored with -1 skips this check. Automatic with a stored range of 5
        // is still held to the head's limits, though the range would not be sent.
        int current = 0, lowest = 0, highest = 0;
        channel.GetScaleLimits(current, lowest, highest);
        if (c.nRange < lowest || c.nRange > highest) return false;
    }
    if (!IsMultiplierAccepted(family, c.fMultiplier)) return false;
    const SnapshotAcquisitionBlock& a = file.acquisition;
    // Seconds in the rate unit, with no flag counting as per second. Per minute on HQZ gives 60,
    // so the highest rate is 9 × 60 = 540 and 541 is refused.
    const int unit = a.bRatePerDay ? 86400 : a.bRatePerHour ? 3600 : a.bRatePerMinute ? 60 : 1;
    return AcquisitionRateLimits(channel, unit).Contains(a.nAcqRate);
}

// `file` is filled while parsing, so its contents mean something only when the result is true.
bool ReadSnapshotForChannel(std::vector<uint8_t> bytes, const CMonitorChannel& channel, SnapshotFile& file) {
    // Anything as long as the read limit is no snapshot of ours.
    if (bytes.size() >= kMaxSnapshotBytes) return false;
    CArchive ar(std::move(bytes));
    ExchangeSnapshot(ar, file, channel.m_nFamily == FAMILY_MONOBOX);
    return !ar.Failed() && ar.Remaining() == 0 && !ar.NonBooleanSeen() && IsPlausibleSnapshot(file) &&
           IsSnapshotForChannel(file, channel);
}

bool LoadSnapshot(CMonitorChannel& channel, const std::function<void()>& refreshPanels) {
    const std::string path = SnapshotPath(channel);
    std::error_code ec;
    // A head without a saved file is no error and returns false without a report. The error code
    // keeps the file check from throwing, and a link to a regular file passes.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
    std::vector<uint8_t> bytes;
    // The whole file is checked before anything is sent or applied, so that a
    // cut, damaged or foreign file changes nothing.
    SnapshotFile file;
    if (!ReadFileBytes(path, bytes) || !ReadSnapshotForChannel(std::move(bytes), channel, file)) {
        channel.Report("Load setting error");
        return false;
    }
    // Stopped only after the checks, so a refused file leaves a running stream alone.
    channel.StopStream();
    ApplyChannelBlock(channel, file.channel);
    ApplyAcquisitionBlock(channel, file.acquisition);
    ApplyStatisticsBlock(channel, file.statistics);
    ApplyDisplayBlocks(channel, file.display);
    // Runs after all four parts are applied, so the panels do not pick up a half-loaded state.
    if (refreshPanels) refreshPanels();
    channel.PauseAfter(PauseStep::SnapshotResume);
    channel.SendCommand("*CAU");
    return true;
}

void RefreshFromDevice(CMonitorChannel& channel) {
    const bool ethernet = channel.OverTcp();
    const bool bluetooth = channel.OverBluetooth();
    // Marks the transport in use as busy for the whole read and clears the other one. A serial
    // channel sets neither flag, and the end of the function leaves them alone too.
    if (ethernet) {
        channel.m_bEthernetBusy = true;
        channel.m_bBluetoothBusy = false;
    } else if (bluetooth) {
        channel.m_bBluetoothBusy = true;
        channel.m_bEthernetBusy = false;
    }
    channel.StopStream();
    channel.PauseAfter(PauseStep::Refresh);
    channel.Identify();
    channel.PauseAfter(PauseStep::Refresh);
    // No value is processed meanwhile (the serial reader waits for the read,
    // TCP and Bluetooth text is kept as the reply): the processing lock is
    // not held, so the window paints on through the read.
    channel.ReadSettingsByTransport();
    channel.PauseAfter(PauseStep::Refresh);
    if (ethernet || bluetooth) {
        channel.m_bEthernetBusy = false;
        channel.m_bBluetoothBusy = false;
    }
    channel.SendCommand("*CAU");
}

// With an unknown index or the first channel not connected, the result is false and `failure` is
// left untouched.
bool SaveSnapshot(int index, std::string* failure) {
    CMonitorChannel* channel = ChannelAt(index);
    return channel && EntryZeroConnected() && SaveSnapshot(*channel, failure);
}

bool LoadSnapshot(int index, const std::function<void()>& refreshPanels) {
    CMonitorChannel* channel = ChannelAt(index);
    return channel && LoadSnapshot(*channel, refreshPanels);
}

void RefreshFromDevice(int index) {
    CMonitorChannel* channel = ChannelAt(index);
    if (channel && EntryZeroConnected()) RefreshFromDevice(*channel);
}

bool SaveAllSnapshots() {
    if (!EntryZeroConnected()) return false;
    bool all = true;
    // One failure does not stop the rest. If the second of three channels fails, the first and
    // third are still saved, the second reports its reason, no success message appears and the
    // result is false.
    for (size_t i = 0; i < g_channels.size(); ++i) {
        std::string failure;
        if (SaveSnapshot(*g_channels[i], &failure)) continue;
        all = false;
        g_channels[i]->Report(failure);
    }
    if (all) g_channels[0]->Report("Your settings has been saved.");
    return all;
}

void LoadAllSnapshots(const std::function<void()>& refreshPanels) {
    // Results are ignored, so a channel with no file or a refused one does not keep the next from
    // loading. The channels go one after another, each with its own pauses, and the panels are
    // refreshed once per channel loaded.
    for (size_t i = 0; i < g_channels.size(); ++i) LoadSnapshot(*g_channels[i], refreshPanels);
}
