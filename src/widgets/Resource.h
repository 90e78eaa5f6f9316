// Command numbers of the ribbon, the application menu and the display-tab
// toolbars.
#pragma once

constexpr int ID_DEVICE_STATUS = 32859;               // "NO DEVICE connected"
constexpr int ID_AUTO_CONNECT = 32783;                // "Disconnected" / Connect / Disconnect
constexpr int ID_BUTTON11 = 32782;                    // "Select your device (com port)"
constexpr int ID_BUTTON20 = 32790;                    // "Select your device (BT Inteface)"
constexpr int ID_BUTTON12 = 32784;                    // "Select you device (IP address)"
constexpr int ID_MQTT_PUBLISH = 32990;                // "Publish to an MQTT Broker..."
constexpr int ID_DISCONNECT_ALL = 32991;              // "Disconnect All Monitors"
constexpr int ID_TURBO = 32857;                       // "Turbo"
constexpr int ID_ZERO = 32853;                        // "Zero"
constexpr int ID_BUTTON32771 = 32961;                 // "All Channels" (Zero)
constexpr int ID_START_ACQUISITION = 32827;           // "Start Acquisition"
constexpr int ID_BUTTON_ALL_CHANNEL = 32954;          // "Start All Channels"
constexpr int ID_STOP_AQUIS_ALL_CHANNEL = 32964;      // "Stop All Channels"
constexpr int ID_DISPLAY_PLAY = 32772;                // "Start Statistics"
constexpr int ID_BUTTON_STAT_SELECTED_CHANNEL = 32953;  // "Start all Channels"
constexpr int ID_BUTTON_STOP_ALL_CHANNEL = 32962;     // "Stop all channels"
constexpr int ID_SAVE_SETTINGS = 32828;               // "Save Settings"
constexpr int ID_LOAD_SETTINGS = 32829;               // "Load Settings"
constexpr int ID_BUTTON2 = 32773;                     // "From File"
constexpr int ID_BUTTON3 = 32774;                     // "From Device"
constexpr int ID_APP_ABOUT = 57664;                   // "About"
constexpr int ID_HELP = 32798;                        // "&Help"
constexpr int ID_APP_EXIT = 57665;                    // "E&xit"

// Display-tab toolbar commands.
constexpr int ID_TAB_SETTINGS = 32839;      // gears: show the settings side bar
constexpr int ID_TAB_RESET = 32852;         // circular arrows: reset the visible display
constexpr int ID_TAB_SAVE_BITMAP = 32771;   // printer: save the graph as a bitmap
constexpr int ID_TAB_STATISTICS = 32772;    // play / stop: statistics of all channels
